// Window geometry and monitors: GTK's y-down screen space turned into the layer's y-up RECTs.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "windowing/menus/winlayer_menu_gtk.h"  // upward: the frame holds the menu bar
#include "windowing/system/winlayer_coords.h"
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

constexpr int kFallbackScreenSize = 1024;
constexpr int kScrollBarSize = 16;
// A cbSize above this means the caller has room for a monitor name straight after the plain
// structure.
constexpr size_t kMonitorInfoHead = sizeof(MONITORINFO);

// GDK may know no primary monitor, so the first one stands in. The answer is null without a
// display or without monitors, and callers must check for that.
GdkMonitor* MainMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

RECT MonitorRect(GdkMonitor* m, bool workArea) {
  GdkRectangle g;
  if (workArea) {
    gdk_monitor_get_workarea(m, &g);
  } else {
    gdk_monitor_get_geometry(m, &g);
  }
  return WINLAYER_RectFromYDown(g.x, g.y, g.width, g.height, WinLayerScreenHeight());
}

std::vector<RECT> AllMonitorRects(bool workArea) {
  std::vector<RECT> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    out.push_back(MonitorRect(gdk_display_get_monitor(display, i), workArea));
  return out;
}

// The result is written even when the answer is false. Rectangles that only share an edge do not
// intersect: {0,0,100,100} and {100,0,200,100} give left and right both 100. Inputs need top at or
// below bottom in value, as y grows upwards.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  return out->right > out->left && out->bottom > out->top;
}

// The widget's top-left in y-down screen coordinates (unrealized windows: where they will be).
void ScreenOrigin(const WinLayerGtkWindow& w, int* x, int* y) {
  *x = *y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(w.widget);
  if (!GTK_IS_WINDOW(top)) return;
  int ox = 0, oy = 0;
  GdkWindow* gw = gtk_widget_get_window(top);
  if (gw && gtk_widget_get_realized(top)) {
    gdk_window_get_origin(gw, &ox, &oy);
  } else {
    gtk_window_get_position(GTK_WINDOW(top), &ox, &oy);
  }
  int tx = 0, ty = 0;
  // Coordinates can be translated only between realized widgets, so a view that is not realized
  // yet reports its window's origin.
  if (w.widget != top && gtk_widget_get_realized(w.widget)) {
    gtk_widget_translate_coordinates(w.widget, top, 0, 0, &tx, &ty);
  }
  *x = ox + tx;
  *y = oy + ty;
}

void ClientSize(const WinLayerGtkWindow& w, int* width, int* height) {
  if (w.isNative || gtk_widget_get_realized(w.widget)) {
    *width = gtk_widget_get_allocated_width(w.widget);
    *height = gtk_widget_get_allocated_height(w.widget);
  }
  // A layer view answers with its recorded client size, which is right at once after a resize,
  // while GTK updates an allocation only at its next layout. A native view has the allocation as
  // its answer.
  if (!w.isNative) {
    *width = w.clientWidth;
    *height = w.clientHeight;
  }
}

struct ScreenBox {
  int x = 0, y = 0;  // top-left corner, y down
  int width = 0, height = 0;
};

// The view's client area on the screen.
ScreenBox ClientBox(const WinLayerGtkWindow& w) {
  ScreenBox b;
  ScreenOrigin(w, &b.x, &b.y);
  ClientSize(w, &b.width, &b.height);
  return b;
}

RECT ViewScreenRect(const WinLayerGtkWindow& w) {
  const ScreenBox b = ClientBox(w);
  return WINLAYER_RectFromYDown(b.x, b.y, b.width, b.height, WinLayerScreenHeight());
}

}  // namespace

void WinLayerViewSize(const WinLayerGtkWindow& w, int* width, int* height) {
  *width = *height = 0;
  ClientSize(w, width, height);
}

// Every flip between y-down and y-up in this code uses this height. Both directions must use the
// same value, or a point would not survive the round trip.
double WinLayerScreenHeight() {
  GdkWindow* root = gdk_get_default_root_window();
  return root ? gdk_window_get_height(root) : kFallbackScreenSize;
}

// A top-level window answers with its outer frame, any other view with its client area on the
// screen. The rectangle is cleared first, so an unknown handle leaves zeros along with FALSE.
BOOL GetWindowRect(HWND hwnd, RECT* r) {
  if (!r) return FALSE;
  *r = RECT{};
  auto w = WinLayerFindGtk(hwnd);
  if (!w) return FALSE;
  if (w->toplevel) {
    GdkWindow* gw = gtk_widget_get_window(w->toplevel);
    if (gw && gtk_widget_get_realized(w->toplevel)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gw, &frame);
      *r = WINLAYER_RectFromYDown(frame.x, frame.y, frame.width, frame.height,
                                  WinLayerScreenHeight());
      return TRUE;
    }
    // There are no frame extents before the window is realized, so the client size stands in for
    // the outer size. SetWindowPos then works out a frame thickness of 0.
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w->toplevel), &x, &y);
    *r = WINLAYER_RectFromYDown(x, y, w->clientWidth, w->clientHeight, WinLayerScreenHeight());
    return TRUE;
  }
  *r = ViewScreenRect(*w);
  return TRUE;
}

void GetWindowContentViewRect(HWND hwnd, RECT* r) {
  if (!r) return;
  *r = RECT{};
  // A window's content view is its client area; any other view is its own window rectangle.
  if (auto w = WinLayerFindGtk(hwnd)) *r = ViewScreenRect(*w);
}

void ClientToScreen(HWND hwnd, POINT* p) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !p) return;
  const ScreenBox b = ClientBox(*w);
  // With a screen height of 1000, a view 100 high at y-down 200 and p->y 30, an unflipped view
  // gives yInView 70 and a screen y of 1000 - 270 = 730. ScreenToClient turns 730 back into 70 and
  // then 30.
  const double yInView = w->isFlipped ? p->y : static_cast<double>(b.height) - p->y;
  p->x = WINLAYER_RoundCoord(static_cast<double>(b.x) + p->x);
  p->y = WINLAYER_RoundCoord(WinLayerScreenHeight() - (b.y + yInView));
}

void ScreenToClient(HWND hwnd, POINT* p) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !p) return;
  const ScreenBox b = ClientBox(*w);
  // This is the distance from the view's top edge downwards, which is already the client y of a
  // flipped view. An unflipped one counts from its bottom edge, so the height is needed below.
  const double yInView = WinLayerScreenHeight() - p->y - b.y;
  p->x = WINLAYER_RoundCoord(static_cast<double>(p->x) - b.x);
  p->y = WINLAYER_RoundCoord(w->isFlipped ? yInView : b.height - yInView);
}

void GetClientRect(HWND hwnd, RECT* r) {
  if (!r) return;
  *r = RECT{};
  auto w = WinLayerFindGtk(hwnd);
  if (!w) return;
  int width = 0, height = 0;
  ClientSize(*w, &width, &height);
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = RECT{0, 0, width, height};
  // The window procedure may narrow the rectangle here, so this call can run the program's code.
  // Only the size of the result is kept: if 300 by 200 has its top moved to 20, the client
  // rectangle becomes {0,0,300,180}.
  SendMessage(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&p));
  *r = RECT{0, 0, p.rgrc[0].right - p.rgrc[0].left, p.rgrc[0].bottom - p.rgrc[0].top};
}

// For a top-level window cx and cy are the outer size, for a child the view's own size. In
// unflipped coordinates x and y name the lower-left corner. Native views and windows being
// destroyed are left alone.
void SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, int flags) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative || w->destroyState) return;
  const bool keepPosition = flags & SWP_NOMOVE;
  const bool keepSize = flags & SWP_NOSIZE;
  if (keepPosition && keepSize) return;
  if (w->toplevel) {
    RECT outer;
    GetWindowRect(hwnd, &outer);
    // The frame thickness is the outer size less the client size. An outer size of 310 by 235
    // around a 300 by 200 client gives 10 and 35, so a request for 410 by 335 sets a client of 400
    // by 300.
    const int frameWidth = std::max(0, (outer.right - outer.left) - w->clientWidth);
    const int frameHeight = std::max(0, (outer.bottom - outer.top) - w->clientHeight);
    int width = w->clientWidth, height = w->clientHeight;
    if (!keepSize) {
      width = cx - frameWidth;
      // A height taken as the difference of two y-up edges can be negative, so only its magnitude
      // counts.
      height = std::abs(cy) - frameHeight;
      WinLayerClampClientSize(*w, &width, &height);
      WinLayerSetClientSize(*w, width, height);
    }
    if (!keepPosition) {
      // The move comes after the clamp because GTK places a window by its top edge while y is the
      // bottom one. Using the requested height instead of the clamped one would shift the bottom
      // edge.
      const double yDown = WINLAYER_YDownFromYUp(y, height + frameHeight, WinLayerScreenHeight());
      gtk_window_move(GTK_WINDOW(w->toplevel), x, static_cast<int>(yDown));
    }
    WinLayerApplySizeHints(*w);
    return;
  }
  int width = w->clientWidth, height = w->clientHeight;
  if (!keepSize) {
    width = cx;
    height = std::abs(cy);
    WinLayerSetClientSize(*w, width, height);
  }
  if (!keepPosition) {
    auto parent = WinLayerFindGtk(w->parent);
    GtkWidget* container = gtk_widget_get_parent(w->widget);
    // Only a GtkFixed places its children by coordinates, so in any other container the position
    // request has no effect.
    if (parent && container && GTK_IS_FIXED(container)) {
      // In an unflipped parent 400 high, a view 50 high at y 30 gets its top at 400 - 80 = 320.
      const int yDown = parent->isFlipped ? y : parent->clientHeight - (y + height);
      gtk_fixed_move(GTK_FIXED(container), w->widget, x, yDown);
    }
  }
}

// Indexes 0 and 1 are the main monitor's width and height, 15 is the menu bar height, and 2, 3, 20
// and 21 share one scroll bar size. Any other index gives 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case 0:
    case 1: {
      GdkMonitor* m = MainMonitor();
      if (!m) return kFallbackScreenSize;
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      return index == 0 ? g.width : g.height;
    }
    case 2:
    case 3:
    case 20:
    case 21:
      return kScrollBarSize;
    case 15:
      return WinLayerMenuBarHeightOfStyle();
    default:
      return 0;
  }
}

void WINLAYER_GetViewPort(RECT* out, const RECT* nearRect, bool workArea) {
  if (!out) return;
  const std::vector<RECT> screens = AllMonitorRects(workArea);
  // nearRect matters only when there is a choice of monitors. Otherwise the main monitor is used,
  // or a fixed 1600 by 1200 area when there is none.
  if (screens.size() >= 2 && nearRect) {
    *out = screens[WINLAYER_BestScreenFor(screens.data(), static_cast<int>(screens.size()),
                                          *nearRect)];
    return;
  }
  GdkMonitor* m = MainMonitor();
  *out = m ? MonitorRect(m, workArea) : RECT{0, 0, 1600, 1200};
}

BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC callback, LPARAM param) {
  if (!callback) return TRUE;
  const std::vector<RECT> screens = AllMonitorRects(false);
  for (size_t i = 0; i < screens.size(); ++i) {
    // With a clip the callback receives just the overlapping part of the monitor, and monitors
    // outside the clip are skipped. A callback that returns false ends the loop, yet the function
    // still answers TRUE.
    RECT r = screens[i];
    if (clip && !Intersect(screens[i], *clip, &r)) continue;
    // Adding 1 keeps the first monitor's handle from being null. The handle holds a position in
    // GDK's list, so it names the same monitor only while that list keeps its order.
    const HMONITOR monitor = reinterpret_cast<HMONITOR>(i + 1);  // opaque: index + 1
    if (!callback(monitor, hdc, &r, param)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  // The caller must set cbSize beforehand, as it tells how much may be written. Null is refused
  // before 1 is subtracted from the handle.
  if (!monitor || !info || info->cbSize < kMonitorInfoHead) return FALSE;
  GdkDisplay* display = gdk_display_get_default();
  const uintptr_t index = reinterpret_cast<uintptr_t>(monitor) - 1;
  if (!display || index >= static_cast<uintptr_t>(gdk_display_get_n_monitors(display)))
    return FALSE;
  GdkMonitor* m = gdk_display_get_monitor(display, static_cast<int>(index));
  info->rcMonitor = MonitorRect(m, false);
  info->rcWork = MonitorRect(m, true);
  info->dwFlags = 0;
  if (info->cbSize > kMonitorInfoHead) {
    char* name = reinterpret_cast<char*>(info) + kMonitorInfoHead;
    const size_t room = info->cbSize - kMonitorInfoHead;
    const char* model = gdk_monitor_get_model(m);
    if (model && *model) {
      WINLAYER_CopyTextBounded(name, room, model);
    } else {
      // A monitor without a model name is named by its index, so handle 1 becomes "DisplayID 0".
      char fallback[32];
      std::snprintf(fallback, sizeof fallback, "DisplayID %d", static_cast<int>(index));
      WINLAYER_CopyTextBounded(name, room, fallback);
    }
  }
  return TRUE;
}
