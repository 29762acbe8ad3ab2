// Bitmaps loaded from image files or from the application's resources.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <string>

#include "framework/PlatformFolders_linux.h"
#include "windowing/drawing/winlayer_gdi_internal.h"

namespace {

// Straight RGB(A) bytes to the premultiplied words Cairo keeps.
cairo_surface_t* SurfaceOf(GdkPixbuf* pb) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo reports failure through the status of a non-null surface, so the surface is destroyed on
  // this path too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
      gdk_pixbuf_get_n_channels(pb) < 3) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool hasAlpha = gdk_pixbuf_get_has_alpha(pb) && channels == 4;
  const int srcStride = gdk_pixbuf_get_rowstride(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstStride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Rows are located by stride in both images, since either may pad its rows beyond the visible
    // pixels.
    const guchar* p = src + static_cast<size_t>(y) * srcStride;
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int x = 0; x < w; ++x, p += channels) {
      const uint32_t a = hasAlpha ? p[3] : 255;
      // Each colour is scaled by alpha: red 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      // Without an alpha channel a is 255 and the colours pass unchanged.
      row[x] = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
    }
  }
  // Tells Cairo that the pixels were written behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

cairo_surface_t* LoadFile(const std::string& path) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pb) return nullptr;
  cairo_surface_t* s = SurfaceOf(pb);
  g_object_unref(pb);
  return s;
}

cairo_surface_t* LoadByName(const char* name) {
  // A name with a slash is tried as a path first. After that, or for a plain name, the resource
  // folder is searched, first for the exact name and then with ".png" added.
  if (std::strchr(name, '/')) {
    if (cairo_surface_t* s = LoadFile(name)) return s;
  }
  const std::string inResources = plugin::folders::Resources() + "/" + name;
  if (cairo_surface_t* s = LoadFile(inResources)) return s;
  return LoadFile(inResources + ".png");
}

// Drawn over black in a memory context, a pixel reading 0xFF00FF is opaque magenta: that
// pixel is cleared in a copy. The copy when anything was cleared, else null.
cairo_surface_t* WithoutMagenta(cairo_surface_t* image) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  HDC mem = WINLAYER_CreateMemContext(nullptr, w, h);
  if (!mem) return nullptr;
  cairo_set_source_surface(mem->cr, image, 0, 0);
  cairo_paint(mem->cr);
  // Pending drawing must reach the memory before the pixels are read directly.
  cairo_surface_flush(mem->memSurface);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  unsigned char* data = cairo_image_surface_get_data(copy);
  const int stride = cairo_image_surface_get_stride(copy);
  size_t cleared = 0;
  for (int y = 0; data && y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    // Rows of the memory context are w words apart, without padding, while the copy has its own
    // stride.
    const uint32_t* drawn = mem->pixels + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      // The top byte is masked out because memory contexts keep it 0. Half-transparent magenta
      // reads about 0x800080 over black, so it doesn't match and stays.
      if ((drawn[x] & 0xFFFFFFu) != 0xFF00FFu) continue;
      row[x] = 0;
      ++cleared;
    }
  }
  // The drawn pixels belong to this context, so it is deleted only after the loop.
  WINLAYER_DeleteGfxContext(mem);
  if (!cleared) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  cairo_surface_mark_dirty(copy);
  return copy;
}

}  // namespace

HBITMAP LoadNamedImage(const char* name, bool magentaTransparent) {
  if (!name || !*name) return nullptr;
  cairo_surface_t* image = LoadByName(name);
  if (!image) return nullptr;
  // Images stay top-down: DrawImageInRect draws them upright in every context.
  if (magentaTransparent && cairo_image_surface_get_width(image) > 0 &&
      cairo_image_surface_get_height(image) > 0) {
    // A null answer leaves the loaded image in use, whether nothing was magenta or no memory
    // context could be made.
    if (cairo_surface_t* copy = WithoutMagenta(image)) {
      cairo_surface_destroy(image);
      image = copy;
    }
  }
  HGDIOBJ o = GdiNewObject(kGdiBitmap);
  // The record takes over the only reference, so none is added here, unlike in NewBitmapSharing.
  o->image = image;
  // Marks the image as owned; DeleteObject destroys it only when the width is 1.
  o->width = 1;
  return o;
}
