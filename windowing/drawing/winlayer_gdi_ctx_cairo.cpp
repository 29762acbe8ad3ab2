// Drawing-context and drawing-object records, recycled through pools, and memory contexts.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "windowing/drawing/winlayer_gdi_internal.h"
#include "windowing/system/winlayer_misc.h"

namespace {

constexpr int kMaxPooledContexts = 100;
// Released records, linked through poolNext. The list and its count change only under
// GdiPoolMutex.
HDC__* g_freeContexts = nullptr;
int g_freeContextCount = 0;

}  // namespace

std::mutex& GdiPoolMutex() {
  // Built on the first call, which C++ makes thread-safe, so the order of static initialisation
  // does not matter.
  static std::mutex m;
  return m;
}

HDC WINLAYER_GDP_CTX_NEW() {
  {
    std::lock_guard<std::mutex> lock(GdiPoolMutex());
    if (HDC__* dc = g_freeContexts) {
      // The link has to be read before the reset below wipes it.
      g_freeContexts = dc->poolNext;
      --g_freeContextCount;
      *dc = HDC__{};
      return dc;
    }
  }
  // Reached with the lock already released, so allocation does not hold up other threads.
  return new HDC__{};
}

void WINLAYER_DeleteGfxContext(HDC dc) {
  if (!GdiLiveDc(dc)) return;
  // Only memory contexts own their Cairo objects; a context from WINLAYER_CreateGfxContext leaves
  // the caller's cairo_t alone. The pixels go last because the surface uses them without owning
  // them.
  if (dc->memSurface) {
    cairo_destroy(dc->cr);
    cairo_surface_destroy(dc->memSurface);
    std::free(dc->buffer);
  }
  *dc = HDC__{};
  std::lock_guard<std::mutex> lock(GdiPoolMutex());
  if (g_freeContextCount >= kMaxPooledContexts) {
    delete dc;
    return;
  }
  // Set after the reset above, which would have cleared both fields.
  dc->pooled = true;
  dc->poolNext = g_freeContexts;
  g_freeContexts = dc;
  ++g_freeContextCount;
}

HDC WINLAYER_CreateMemContext(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // One spare row and room to align the pixels on 64 bytes; refused when that overflows.
  const size_t w = static_cast<size_t>(width);
  const size_t rows = static_cast<size_t>(height) + 1;
  // Keeps rows * w * 4 + 63, the size allocated below, within size_t.
  if (w > (std::numeric_limits<size_t>::max() - 63) / 4 / rows) return nullptr;
  if (w * 4 > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  const int stride = width * 4;
  // Pixels are addressed as y * memWidth + x, so rows must have no padding.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != stride) return nullptr;
  // Zeroed memory makes the picture start black with clear top bytes.
  void* buffer = std::calloc(rows * w * 4 + 63, 1);
  if (!buffer) return nullptr;
  // Rounds up to a multiple of 64: 0x1010 becomes 0x1040. The unrounded address is kept in the
  // record, since only that one may be freed.
  auto* pixels = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(buffer) + 63) &
                                             ~static_cast<uintptr_t>(63));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, width, height, stride);
  // Cairo returns an error object instead of null, so the status is what has to be tested, and the
  // object still has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    std::free(buffer);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::free(buffer);
    return nullptr;
  }
  // Cairo starts with a width of 2. Ellipse strokes with the context's own width, so this value
  // shows there.
  cairo_set_line_width(cr, 1);
  HDC dc = WINLAYER_GDP_CTX_NEW();
  dc->cr = cr;
  dc->memSurface = surface;
  dc->buffer = buffer;
  dc->pixels = pixels;
  dc->memWidth = width;
  dc->memHeight = height;
  dc->textColor = 0;
  return dc;
}

HDC WINLAYER_CreateGfxContext(void* cairoContext) {
  // With no pixels or surface set, such a context has no frame buffer, skips pad clearing and
  // cannot be a source for StretchBlt.
  HDC dc = WINLAYER_GDP_CTX_NEW();
  dc->cr = static_cast<cairo_t*>(cairoContext);
  return dc;
}

void* WINLAYER_GetCtxGC(HDC dc) {
  return GdiLiveDc(dc) ? dc->cr : nullptr;
}

void* WINLAYER_GetCtxFrameBuffer(HDC dc) {
  return GdiLiveDc(dc) ? dc->pixels : nullptr;
}

bool g_winlayer_disable_retina = false;
bool g_winlayer_force_retina = false;

int WINLAYER_GDI_GetOSXVersion() {
  return WINLAYER_GetOSXVersion();
}

bool WINLAYER_IsRetinaDC(HDC dc) {
  // Disabling is tested first, so it wins when both flags are set.
  if (!GdiLiveDc(dc) || g_winlayer_disable_retina) return false;
  if (g_winlayer_force_retina) return true;
  if (!dc->cr) return false;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(dc->cr), &sx, &sy);
  double ux = 1, uy = 0;
  cairo_user_to_device_distance(dc->cr, &ux, &uy);
  // Transform and surface scale count together: a user scale of 1 on a surface with device scale 2
  // gives 2, which passes.
  return ux * sx > 1.9;
}

void SetTextColor(HDC dc, COLORREF c) {
  if (!GdiLiveDc(dc)) return;
  dc->textColor = c;
  dc->textColorSet = true;
}
COLORREF GetTextColor(HDC dc) {
  return GdiLiveDc(dc) ? dc->textColor : 0xFFFFFFFFu;
}
void SetBkColor(HDC dc, COLORREF c) {
  if (GdiLiveDc(dc)) dc->bkColor = c;
}
void SetBkMode(HDC dc, int mode) {
  if (GdiLiveDc(dc)) dc->bkMode = mode;
}

// Cairo leaves the top byte of RGB24 pixels undefined, while memory contexts promise 0 there.
// Drawing code calls this after painting, with the painted box in user coordinates.
void GdiClearPadBytes(HDC dc, double x0, double y0, double x1, double y1) {
  if (!dc->pixels) return;
  double cx0, cy0, cx1, cy1;
  // Nothing outside the clip can have been painted, so the box is cut to it first.
  cairo_clip_extents(dc->cr, &cx0, &cy0, &cx1, &cy1);
  x0 = std::max(x0, cx0);
  y0 = std::max(y0, cy0);
  x1 = std::min(x1, cx1);
  y1 = std::min(y1, cy1);
  if (x0 >= x1 || y0 >= y1) return;
  // The four corners in device space: the transform may be any affine one.
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  double dx0 = 1e300, dy0 = 1e300, dx1 = -1e300, dy1 = -1e300;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(dc->cr, &xs[i], &ys[i]);
    dx0 = std::min(dx0, xs[i]);
    dy0 = std::min(dy0, ys[i]);
    dx1 = std::max(dx1, xs[i]);
    dy1 = std::max(dy1, ys[i]);
  }
  // Widened by about a pixel on each side for antialiased edges: 3.2 to 10.5 clears columns 2 to
  // 11. The cap of 1e9 keeps the cast to int in range.
  const int ix0 = std::max(0, static_cast<int>(std::floor(dx0)) - 1);
  const int iy0 = std::max(0, static_cast<int>(std::floor(dy0)) - 1);
  const int ix1 = std::min(dc->memWidth, static_cast<int>(std::min(dx1 + 2, 1e9)));
  const int iy1 = std::min(dc->memHeight, static_cast<int>(std::min(dy1 + 2, 1e9)));
  if (ix0 >= ix1 || iy0 >= iy1) return;
  // Cairo requires a flush before its pixels are changed directly and a dirty mark afterwards.
  cairo_surface_flush(dc->memSurface);
  for (int y = iy0; y < iy1; ++y) {
    uint32_t* row = dc->pixels + static_cast<size_t>(y) * dc->memWidth;
    for (int x = ix0; x < ix1; ++x) row[x] &= 0x00FFFFFFu;
  }
  cairo_surface_mark_dirty_rectangle(dc->memSurface, ix0, iy0, ix1 - ix0, iy1 - iy0);
}
