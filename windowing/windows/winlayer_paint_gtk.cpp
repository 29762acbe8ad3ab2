// Window views paint in the Win32 order inside GTK's drawing of the view.

#include <cmath>
#include <unordered_map>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/drawing/winlayer_gdi_internal.h"
#include "windowing/drawing/winlayer_gl_gtk.h"
#include "windowing/windows/winlayer_erase.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_paint.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

struct PaintState {
  HDC dc = nullptr;
  double x = 0, y = 0, width = 0, height = 0;  // the area being painted, client coordinates
  bool used = false;
};
// Paint adds the view's entry and erases it at its end; BeginPaint and GetDC look here to learn
// whether the view is being painted.
std::unordered_map<HWND, PaintState> g_painting;

// Contexts from GetDC outside a paint: each draws in a GDK draw frame until ReleaseDC.
struct OutsideDc {
  // Kept as a handle, so that ReleaseDC looks the view up again and copes with one that has gone.
  HWND view = nullptr;
  GdkWindow* window = nullptr;
  GdkDrawingContext* frame = nullptr;
  cairo_region_t* region = nullptr;
};
std::unordered_map<HDC, OutsideDc> g_outside;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sends WM_NCCALCSIZE, WM_NCPAINT and WM_PAINT in that order. The g_painting entry is in place
// before the first of them, so handlers reach this same context through BeginPaint or GetDC.
void Paint(const WinLayerGtkWindow& view, cairo_t* cr, const GdkRectangle& clip) {
  const HWND h = view.handle;
  HDC dc = WINLAYER_CreateGfxContext(cr);
  // The reference stays good when a handler causes another view to paint: adding entries to an
  // unordered_map does not move the existing ones.
  PaintState& state = g_painting[h];
  state = PaintState{dc,
                     static_cast<double>(clip.x),
                     static_cast<double>(clip.y),
                     static_cast<double>(clip.width),
                     static_cast<double>(clip.height),
                     false};
  // Only where the narrowing puts the client area matters, so the view's own box will do, as
  // for GetClientRect: its place on the screen would cost the main thread several round trips
  // to the X server on every frame the page draws.
  int width = 0, height = 0;
  WinLayerViewSize(view, &width, &height);
  const RECT w{0, 0, width, height};
  NCCALCSIZE_PARAMS p{};
  // The handler narrows this rectangle in place; left untouched, it means the client area fills
  // the view.
  p.rgrc[0] = w;
  SendMessage(h, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&p));
  const RECT c = p.rgrc[0];
  SendMessage(h, WM_NCPAINT, 1, 0);
  state.x += c.left - w.left;
  state.y += c.top - w.top;
  // An area less than one unit wide or high gets no WM_PAINT, though the non-client messages have
  // gone out by then.
  if (state.width >= 1 && state.height >= 1) {
    // A narrowed client area is clipped, so that WM_PAINT cannot draw over what WM_NCPAINT put
    // around it.
    if (!SameRect(c, w)) {
      RECT client;
      GetClientRect(h, &client);
      WINLAYER_PushClipRegion(dc);
      WINLAYER_SetClipRegion(dc, &client);
      SendMessage(h, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
      WINLAYER_PopClipRegion(dc);
    } else {
      SendMessage(h, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    }
  }
  // The entry goes before the context does, so no lookup finds a deleted context.
  g_painting.erase(h);
  WINLAYER_DeleteGfxContext(dc);
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  // The signal carries the handle rather than the record, so a view that has gone or is being
  // destroyed is simply not painted.
  const HWND h = static_cast<HWND>(data);
  auto w = WinLayerFindGtk(h);
  if (!w || w->destroyState) return FALSE;
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  WinLayerGuard("paint", [&] {
    // GTK goes on to draw the child views with this same cairo context, so clips and transforms
    // set by handlers must not outlast the paint.
    cairo_save(cr);
    WinLayerGLPaintBegin(w->widget);
    Paint(*w, cr, clip);
    WinLayerGLPaintEnd(w->widget, cr);
    cairo_restore(cr);
  });
  return FALSE;  // the views inside are drawn after
}

// Erases through BeginPaint, so it has a context only while the view is being painted and stays
// within the rectangle to be painted.
class GtkEraser : public WinLayerEraser {
 public:
  void Erase(WinLayerWindow& window) override {
    // Only opaque views and content views erase; the dialog background fills opaque ones.
    const bool fill = window.isOpaque;
    if (!fill && !window.isTopLevel) return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window.handle, &ps);
    if (dc && ps.rcPaint.right > ps.rcPaint.left && ps.rcPaint.bottom > ps.rcPaint.top) {
      const LRESULT brush = window.dlgProc ? window.dlgProc(window.handle, WM_CTLCOLORDLG,
                                                            reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(window.handle))
                                           : 0;
      // Answers 0 and 1 count as no brush. An opaque view then gets the dialog background, while a
      // content view that is not opaque is left as it is.
      if (brush >= 2)
        WINLAYER_FillRect(dc, &ps.rcPaint, reinterpret_cast<HBRUSH>(brush));
      else if (fill)
        WINLAYER_FillDialogBackground(dc, &ps.rcPaint, 3);
    }
    EndPaint(window.handle, &ps);
  }
};

}  // namespace

void WinLayerConnectPaint(WinLayerGtkWindow& w) {
  static GtkEraser eraser;
  // Each call installs the same static eraser, which outlives the views.
  WINLAYER_SetEraser(&eraser);
  g_signal_connect(w.widget, "draw", G_CALLBACK(OnDraw), w.handle);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  auto it = g_painting.find(hwnd);
  if (it == g_painting.end() || !GdiLiveDc(it->second.dc)) return nullptr;
  PaintState& s = it->second;
  s.used = true;
  ps->hdc = s.dc;
  // The edges are rounded, not the size: x 10 with width 20 gives left 10 and right 30. A client
  // area from 0 to 25 then cuts right down to 25.
  const RECT area{static_cast<int32_t>(std::floor(s.x + 0.5)),
                  static_cast<int32_t>(std::floor(s.y + 0.5)),
                  static_cast<int32_t>(std::floor(s.x + s.width + 0.5)),
                  static_cast<int32_t>(std::floor(s.y + s.height + 0.5))};
  RECT client;
  GetClientRect(hwnd, &client);
  ps->rcPaint = RECT{std::max(area.left, client.left), std::max(area.top, client.top),
                     std::min(area.right, client.right), std::min(area.bottom, client.bottom)};
  // Without overlap the limits cross: an area from 60 to 80 in a client area from 0 to 50 gives
  // left 60 and right 50, which becomes an empty rectangle at zero.
  if (ps->rcPaint.right < ps->rcPaint.left || ps->rcPaint.bottom < ps->rcPaint.top)
    ps->rcPaint = RECT{};
  return ps->hdc;
}

// Nothing to release: the context belongs to Paint, which deletes it after the handlers return.
BOOL EndPaint(HWND, PAINTSTRUCT*) {
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget) return TRUE;
  if (!r) {
    gtk_widget_queue_draw(w->widget);
    return TRUE;
  }
  // Top and bottom may come in either order. In an unflipped view 100 high, top 10 and bottom 30
  // give height 20 and a GTK y of 100 - 10 - 20 = 70.
  const int top = std::min(r->top, r->bottom), height = std::abs(r->bottom - r->top);
  // Client coordinates of a view that is not flipped grow upward.
  const int y = w->isFlipped ? top : gtk_widget_get_allocated_height(w->widget) - top - height;
  gtk_widget_queue_draw_area(w->widget, r->left, y, r->right - r->left, height);
  return TRUE;
}

void UpdateWindow(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  GdkWindow* gw = w && w->widget ? gtk_widget_get_window(w->widget) : nullptr;
  // A widget has no GdkWindow before it is realized, so there is nothing to paint yet.
  if (!gw) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(gw, TRUE);  // the only way to paint now rather than next frame
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void WINLAYER_FlushWindow(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  // Only sends requests already queued for the display; no painting is started.
  if (w && w->widget) gdk_display_flush(gtk_widget_get_display(w->widget));
}

HDC GetDC(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget) return nullptr;
  auto it = g_painting.find(hwnd);
  if (it != g_painting.end() && GdiLiveDc(it->second.dc)) {
    // Paired with the restore in ReleaseDC, so the borrower's clip and transform do not leak into
    // the rest of the paint.
    cairo_save(it->second.dc->cr);
    return it->second.dc;
  }
  GdkWindow* gw = gtk_widget_get_window(w->widget);
  if (!gw || !gtk_widget_is_drawable(w->widget)) return nullptr;
  const cairo_rectangle_int_t all{0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw)};
  OutsideDc out{hwnd, gw, nullptr, cairo_region_create_rectangle(&all)};
  out.frame = gdk_window_begin_draw_frame(gw, out.region);
  cairo_t* cr = out.frame ? gdk_drawing_context_get_cairo_context(out.frame) : nullptr;
  // On failure the frame and region are given back here; with no entry in g_outside, ReleaseDC has
  // nothing to undo.
  if (!cr) {
    if (out.frame) gdk_window_end_draw_frame(gw, out.frame);
    cairo_region_destroy(out.region);
    return nullptr;
  }
  cairo_save(cr);
  HDC dc = WINLAYER_CreateGfxContext(cr);
  // This entry is how ReleaseDC tells a context with its own frame from one borrowed from a
  // running paint.
  g_outside[dc] = out;
  WinLayerGLPaintBegin(w->widget);
  return dc;
}

HDC GetWindowDC(HWND hwnd) {
  return GetDC(hwnd);
}  // views have no frame of their own

void ReleaseDC(HWND, HDC dc) {
  if (!GdiLiveDc(dc)) return;
  auto it = g_outside.find(dc);
  if (it != g_outside.end()) {
    // GL drawing is finished first, while the cairo context and its frame are still there to
    // receive it.
    auto w = WinLayerFindGtk(it->second.view);
    if (w && w->widget) WinLayerGLPaintEnd(w->widget, dc->cr);
  }
  // Undoes the save made in GetDC for both kinds of context, and must come before the frame ends.
  if (dc->cr) cairo_restore(dc->cr);
  if (it == g_outside.end()) return;  // a paint context lives until its paint ends
  gdk_window_end_draw_frame(it->second.window, it->second.frame);
  cairo_region_destroy(it->second.region);
  g_outside.erase(it);
  WINLAYER_DeleteGfxContext(dc);
}

bool WINLAYER_IsRetinaHWND(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  return w && w->widget && gtk_widget_get_scale_factor(w->widget) >= 2;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT*, const RECT*) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget || !GTK_IS_FIXED(w->widget) || (dx == 0 && dy == 0)) return FALSE;
  // GTK's y grows downward, so in an unflipped view a dy of 5 moves a child from y 20 to 15.
  if (!w->isFlipped) dy = -dy;  // client coordinates grow upward
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w->widget));
  for (GList* l = kids; l; l = l->next) {
    int x = 0, y = 0;
    gtk_container_child_get(GTK_CONTAINER(w->widget), GTK_WIDGET(l->data), "x", &x, "y", &y,
                            nullptr);
    gtk_fixed_move(GTK_FIXED(w->widget), GTK_WIDGET(l->data), x + dx, y + dy);
  }
  // The list is the caller's to free, the widgets in it are not.
  g_list_free(kids);
  // No pixels are copied, so the whole view is drawn again.
  gtk_widget_queue_draw(w->widget);
  return TRUE;
}

void SetOpaque(HWND hwnd, bool opaque) {
  auto w = WinLayerFindGtk(hwnd);
  // Takes effect at the next erase, where GtkEraser reads it; no redraw is queued here.
  if (w && !w->isNative) w->isOpaque = opaque;
}
