// Pointer input of a window view: buttons with the layer's own click counting, movement,
// wheel and touchpad pinches become the Win32 mouse messages.

#include <cmath>
#include <memory>
#include <vector>

#include "windowing/input/winlayer_drop.h"  // upward: a drag ends with its button
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_cursor.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_owner_gtk.h"
#include "windowing/windows/winlayer_paint.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// The last press, for counting clicks.
struct LastPress {
  guint button = 0;
  guint32 time = 0;
  double x = 0, y = 0;
  // Length of the current run of presses, 1 for a single click.
  int count = 0;
} g_last;

// The view whose left press became a right press (Control-click).
HWND g_fakeRight = nullptr;
// The scale at the previous pinch event. GDK reports the scale relative to the start of the
// gesture, so each step is found by subtraction.
double g_pinchScale = 1;
double g_swipeX = 0, g_swipeY = 0;  // a swipe's movement so far, y down

GtkWidget* WidgetOf(HWND h) {
  auto w = WinLayerFindGtk(h);
  return w ? w->widget : nullptr;
}

// A view without a widget matches nothing, which also keeps the capture redirect from choosing it.
bool SameWindow(HWND a, HWND b) {
  GtkWidget* wa = WidgetOf(a);
  GtkWidget* wb = WidgetOf(b);
  return wa && wb && gtk_widget_get_toplevel(wa) == gtk_widget_get_toplevel(wb);
}

// The event's point in the view's client coordinates, from the root position: events that
// bubble up from a view inside come in that view's coordinates.
bool ClientPoint(WinLayerGtkWindow& w, double xRoot, double yRoot, double* x, double* y) {
  GdkWindow* gw = gtk_widget_get_window(w.widget);
  // A widget that is not realized has no GDK window and so no origin; Deliver then drops the
  // message and answers 0.
  if (!gw) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  *x = xRoot - ox;
  *y = yRoot - oy;
  // GDK counts y down from the top, an unflipped view up from the bottom: in a view 100 high, 30
  // becomes 70.
  if (!w.isFlipped) *y = gtk_widget_get_allocated_height(w.widget) - *y;
  return true;
}

// Turns GDK's downward root y into the layer's upward one, rounded to the nearest unit: on a
// screen 1080 high, 100.2 is stored as 980.
void RecordPosition(double xRoot, double yRoot) {
  WINLAYER_Internal_SetMessagePos(
      POINT{static_cast<int32_t>(std::floor(xRoot + 0.5)),
            static_cast<int32_t>(std::floor(WinLayerScreenHeight() - yRoot + 0.5))});
}

// The common way out for the button, motion and wheel handlers: it settles the position, converts
// it to client coordinates, records it and hands the message on.
LRESULT Deliver(WinLayerGtkWindow& w, UINT msg, double xRoot, double yRoot, float delta = 0) {
  if (!WINLAYER_IsCursorVisible()) {
    // Hidden: every message answers the tracked position.
    POINT p;
    GetCursorPos(&p);
    xRoot = p.x;
    // GetCursorPos answers with y up, so it is turned back into a root position; the client point
    // and the recorded position then both come from the tracked one.
    yRoot = WinLayerScreenHeight() - p.y;
  }
  double x = 0, y = 0;
  if (!ClientPoint(w, xRoot, yRoot, &x, &y)) return 0;
  RecordPosition(xRoot, yRoot);
  return WINLAYER_DeliverMouseMessage(w.handle, msg, x, y, delta);
}

int CountClick(const GdkEventButton* e) {
  GtkSettings* settings = gtk_settings_get_default();
  int interval = 400, distance = 5;
  g_object_get(settings, "gtk-double-click-time", &interval, "gtk-double-click-distance", &distance,
               nullptr);
  // The unsigned subtraction survives the wrap of the 32-bit event time: a press at 5 after one at
  // 4294967290 is 11 ms later.
  const bool again =
      g_last.button == e->button && e->time - g_last.time <= static_cast<guint32>(interval) &&
      std::fabs(e->x_root - g_last.x) <= distance && std::fabs(e->y_root - g_last.y) <= distance;
  // Each press is measured against the one before, not the first of the run: with an interval of
  // 400, presses at 1000, 1300 and 1600 count 1, 2 and 3. Another button, a longer pause or a
  // larger movement starts again at 1.
  g_last = LastPress{e->button, e->time, e->x_root, e->y_root, again ? g_last.count + 1 : 1};
  return g_last.count;
}

// A window manager may activate a window before the press that activated it arrives: a press
// this soon after activation still counts as the window's first click.
constexpr gint64 kActivatingClickUs = 250000;

// A press into a window that was not active: the click that activates it.
bool IsFirstClick(const WinLayerGtkWindow& w) {
  GtkWidget* top = gtk_widget_get_toplevel(w.widget);
  if (!GTK_IS_WINDOW(top)) return false;
  if (!gtk_window_is_active(GTK_WINDOW(top))) return true;
  auto content = WinLayerTopLevelOf(w.handle);
  // A stamp of 0 means that no activation is waiting for its first press.
  if (!content || !content->activatedAtUs) return false;
  const bool soon = g_get_monotonic_time() - content->activatedAtUs < kActivatingClickUs;
  content->activatedAtUs = 0;  // only the first press after activation
  return soon;
}

// Whether the view takes the click that activates its window: a disabled view does not, and the
// click only activates the window. An enabled view and its parent hear WM_MOUSEACTIVATE first.
bool TakesFirstClick(const WinLayerGtkWindow& w) {
  if (!w.enabled) return false;
  // Read before the first message, whose handler may change or destroy the view.
  const HWND parent = w.parent;
  SendMessage(w.handle, WM_MOUSEACTIVATE, 0, 0);
  if (parent) SendMessage(parent, WM_MOUSEACTIVATE, 0, 0);
  // If a handler destroyed the view, the answer is false and the press goes no further.
  return IsWindow(w.handle);
}

// Called ahead of right, middle and Control-click presses. It leaves the focus alone when the
// window is already active, so such a press does not move the focus within it.
void FocusWindowOf(WinLayerGtkWindow& w) {
  GtkWidget* top = gtk_widget_get_toplevel(w.widget);
  if (GTK_IS_WINDOW(top) && !gtk_window_is_active(GTK_WINDOW(top))) SetFocus(w.handle);
}

gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  // GDK sends its double and triple press events in addition to the plain presses, so swallowing
  // them loses no click.
  if (e->type != GDK_BUTTON_PRESS) return TRUE;  // the layer counts clicks itself
  auto w = WinLayerFindGtk(static_cast<HWND>(data));
  if (!w) return FALSE;
  // Counted before any test below, so a press that only activates the window, or lands on a
  // disabled view, still belongs to the run.
  const int clicks = CountClick(e);
  if (e->button == 1) WINLAYER_FinishDragDrop();
  WinLayerGuard("mouse press", [&] {
    if (IsFirstClick(*w) && !TakesFirstClick(*w)) return;
    const bool enabled = w->enabled != 0;
    if (e->button == 1) {
      if (!enabled) return;
      // Every new press forgets the mark, so one whose release never arrived here cannot turn a
      // later left release into a right one.
      g_fakeRight = nullptr;
      if ((e->state & GDK_CONTROL_MASK) == 0 || !IsRightClickEmulateEnabled()) {
        // Any press from the second of a run on is sent as a double click, so a quick third press
        // is one too.
        Deliver(*w, clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, e->x_root, e->y_root);
        return;
      }
      FocusWindowOf(*w);
      Deliver(*w, clicks >= 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, e->x_root, e->y_root);
      if (clicks == 1) g_fakeRight = w->handle;
    } else if (e->button == 3) {
      g_fakeRight = nullptr;
      FocusWindowOf(*w);
      Deliver(*w, clicks >= 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, e->x_root, e->y_root);
    } else if (e->button == 2) {
      FocusWindowOf(*w);
      Deliver(*w, clicks >= 2 ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN, e->x_root, e->y_root);
    }
  });
  // TRUE ends the event here even when nothing was delivered; otherwise GTK would offer it to the
  // parent widgets.
  return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto w = WinLayerFindGtk(static_cast<HWND>(data));
  if (!w) return FALSE;
  WinLayerGuard("mouse release", [&] {
    if (!w->enabled) return;
    // The release has to match its press: a left button whose press went out as a right press
    // takes the branch below and ends as WM_RBUTTONUP.
    if (e->button == 1 && g_fakeRight != w->handle) {
      Deliver(*w, WM_LBUTTONUP, e->x_root, e->y_root);
    } else if (e->button == 1 || e->button == 3) {
      g_fakeRight = nullptr;
      Deliver(*w, WM_RBUTTONUP, e->x_root, e->y_root);
    } else if (e->button == 2) {
      Deliver(*w, WM_MBUTTONUP, e->x_root, e->y_root);
    }
  });
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto w = WinLayerFindGtk(static_cast<HWND>(data));
  if (!w) return FALSE;
  // Runs before the enabled test, so the position is followed over disabled views as well.
  WinLayerTrackHiddenMotion(e->x_root, e->y_root);
  const bool dragging = (e->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
  WinLayerGuard("mouse move", [&] {
    if (!w->enabled) return;
    if (dragging) {
      Deliver(*w, WM_MOUSEMOVE, e->x_root, e->y_root);
      WinLayerReapplyProgramCursor(w->widget);
      return;
    }
    // A move without a button is dropped while another view holds the capture. Drags do not pass
    // this test and reach the holder through the redirect in WINLAYER_DeliverMouseMessage.
    const HWND capture = GetCapture();
    if (!capture || capture == w->handle) Deliver(*w, WM_MOUSEMOVE, e->x_root, e->y_root);
  });
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto w = WinLayerFindGtk(static_cast<HWND>(data));
  if (!w) return FALSE;
  // A notch is a delta of 1, upward and leftward positive.
  double dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP:
      dy = 1;
      break;
    case GDK_SCROLL_DOWN:
      dy = -1;
      break;
    case GDK_SCROLL_LEFT:
      dx = 1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      // GDK's smooth deltas grow rightward and downward, the opposite of the layer's: a delta_y of
      // 0.5 becomes -0.5 and leaves as a wheel amount of -30.
      dx = -e->delta_x;
      dy = -e->delta_y;
      break;
  }
  WinLayerGuard("mouse wheel", [&] {
    if (!w->enabled) return;
    if (dy != 0) Deliver(*w, WM_MOUSEWHEEL, e->x_root, e->y_root, static_cast<float>(dy));
    // The vertical message may have destroyed the view, so it is looked up again before the
    // horizontal one.
    if (dx != 0 && WinLayerFindGtk(w->handle))
      Deliver(*w, WM_MOUSEHWHEEL, e->x_root, e->y_root, static_cast<float>(dx));
  });
  return TRUE;
}

POINT ScreenPoint(double xRoot, double yRoot) {
  return POINT{static_cast<int32_t>(xRoot), static_cast<int32_t>(WinLayerScreenHeight() - yRoot)};
}

void OnPinch(HWND h, const GdkEventTouchpadPinch& p) {
  if (p.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) {
    g_pinchScale = 1;
    return;
  }
  // The end phase needs no message, because each update has already sent its own step as a
  // complete begin and end pair.
  if (p.phase != GDK_TOUCHPAD_GESTURE_PHASE_UPDATE) return;
  const POINT at = ScreenPoint(p.x_root, p.y_root);
  // Scales of 1.25 and then 1.5 send 0.25 each time.
  const double magnification = p.scale - g_pinchScale;
  g_pinchScale = p.scale;
  if (magnification != 0)
    WINLAYER_SendGesture(h, GID_ZOOM, 1024,
                         WINLAYER_PinchArgument(static_cast<float>(magnification)), at, at);
  // GDK gives radians with counter-clockwise negative. The sign is turned so that
  // counter-clockwise is positive: a change of pi/6 becomes -30 degrees.
  const double degrees = -(p.angle_delta * 180.0 / G_PI);
  // The zoom handler may have destroyed the view.
  if (degrees != 0 && WinLayerFindGtk(h))
    WINLAYER_SendGesture(h, GID_ROTATE, 0, WINLAYER_RotateArgument(static_cast<float>(degrees)), at,
                         at);
}

// A swipe is told once it ends, along the axis it moved most on.
void OnSwipe(HWND h, const GdkEventTouchpadSwipe& e) {
  if (e.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) {
    g_swipeX = g_swipeY = 0;
    return;
  }
  if (e.phase == GDK_TOUCHPAD_GESTURE_PHASE_UPDATE) {
    g_swipeX += e.dx;
    g_swipeY += e.dy;
    return;
  }
  auto w = WinLayerFindGtk(h);
  // A cancelled swipe sends nothing, nor does one whose movements add up to zero.
  if (e.phase != GDK_TOUCHPAD_GESTURE_PHASE_END || !w || (g_swipeX == 0 && g_swipeY == 0)) return;
  // A tie goes to the horizontal axis. A movement of 30 across and -12 down is told as 30 across
  // only.
  const bool across = std::fabs(g_swipeX) >= std::fabs(g_swipeY);
  const double dx = across ? g_swipeX : 0, dy = across ? 0 : g_swipeY;
  const POINT at = ScreenPoint(e.x_root, e.y_root);
  const POINT endAt =
      WINLAYER_SwipeEndLocation(at, dx, dy, gtk_widget_get_allocated_width(w->widget),
                                gtk_widget_get_allocated_height(w->widget));
  // Both arguments are 0, so the movement is told by the two locations alone.
  WINLAYER_SendGesture(h, GID_PAN, 0, 0, at, endAt);
}

gboolean OnTouchpad(GtkWidget*, GdkEvent* e, gpointer data) {
  // The "event" signal fires for every kind of event before the specific signals do; FALSE lets
  // presses, moves and the rest continue to their own handlers.
  if (e->type != GDK_TOUCHPAD_PINCH && e->type != GDK_TOUCHPAD_SWIPE) return FALSE;
  const HWND h = static_cast<HWND>(data);
  WinLayerGuard("touchpad gesture", [&] {
    if (e->type == GDK_TOUCHPAD_PINCH)
      OnPinch(h, e->touchpad_pinch);
    else
      OnSwipe(h, e->touchpad_swipe);
  });
  return TRUE;
}

}  // namespace

// The hooks are shared by all views, so setting them again for each view changes nothing. The
// handlers get the handle as their data instead of a pointer to the window object, and look it up
// at each event, so an event for a view no longer registered finds nothing.
void WinLayerConnectMouse(WinLayerGtkWindow& w) {
  g_winlayer_mouse_hooks.sameWindow = SameWindow;
  g_winlayer_mouse_hooks.windowRect = GetWindowRect;
  g_winlayer_mouse_hooks.windowFromPoint = WindowFromPoint;
  WinLayerInstallCursorHooks();
  gtk_widget_add_events(w.widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                      GDK_TOUCHPAD_GESTURE_MASK);
  g_signal_connect(w.widget, "button-press-event", G_CALLBACK(OnPress), w.handle);
  g_signal_connect(w.widget, "button-release-event", G_CALLBACK(OnRelease), w.handle);
  g_signal_connect(w.widget, "motion-notify-event", G_CALLBACK(OnMotion), w.handle);
  g_signal_connect(w.widget, "scroll-event", G_CALLBACK(OnScroll), w.handle);
  g_signal_connect(w.widget, "event", G_CALLBACK(OnTouchpad), w.handle);
}

namespace {

// Left and bottom edges inclusive, as the toolkit's frames.
bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Expects p to lie inside w, which it answers when no child takes the point. The search commits to
// the topmost visible child containing p and does not go back to the siblings beneath it.
HWND DeepestAt(const WinLayerWindow& w, POINT p) {
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {  // the last added is on top
    auto child = WINLAYER_Windows().Find(*it);
    RECT r;
    if (!child || child->destroyState || !IsWindowVisible(*it) || !GetWindowRect(*it, &r) ||
        !Contains(r, p))
      continue;
    return DeepestAt(*child, p);
  }
  return w.handle;
}

}  // namespace

HWND WindowFromPoint(POINT p) {
  // Candidates in the order they are tried: the active window goes to the front, and the others
  // keep the order of the window list.
  std::vector<std::shared_ptr<WinLayerWindow>> tops;
  for (const auto& w : WINLAYER_Windows().All()) {
    auto g = std::static_pointer_cast<WinLayerGtkWindow>(w);
    if (w->isNative || !w->isTopLevel || !g->toplevel) continue;
    if (gtk_window_is_active(GTK_WINDOW(g->toplevel)))
      tops.insert(tops.begin(), w);
    else
      tops.push_back(w);
  }
  const LPARAM at =
      static_cast<LPARAM>(static_cast<uint32_t>(p.y) << 16 | (static_cast<uint32_t>(p.x) & 0xFFFF));
  for (const auto& w : tops) {
    RECT r;
    if (!IsWindowVisible(w->handle) || !GetWindowRect(w->handle, &r) || !Contains(r, p)) continue;
    // An answer of -1 makes a window transparent at this point, and the search goes on to the next
    // one.
    if (SendMessage(w->handle, WM_NCHITTEST, 0, at) == -1) continue;
    return DeepestAt(*w, p);
  }
  return nullptr;
}

// The point is not checked against root itself, so a point outside it still answers root.
HWND WinLayerDeepestViewAt(HWND root, POINT screen) {
  auto w = WINLAYER_Windows().Find(root);
  return w ? DeepestAt(*w, screen) : nullptr;
}

bool WINLAYER_HandleMouseEvent(void* event) {
  auto* e = static_cast<GdkEvent*>(event);
  if (!e || !e->any.window || GetCapture()) return false;
  double xRoot = 0, yRoot = 0;
  bool press = false, release = false, move = false;
  switch (e->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      if (e->button.button != 1 && e->button.button != 3) return false;
      press = e->type == GDK_BUTTON_PRESS;
      release = !press;
      xRoot = e->button.x_root;
      yRoot = e->button.y_root;
      break;
    case GDK_MOTION_NOTIFY:
      // Moves, and drags of the left or right button.
      if ((e->motion.state & GDK_BUTTON2_MASK) &&
          !(e->motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)))
        return false;
      move = true;
      xRoot = e->motion.x_root;
      yRoot = e->motion.y_root;
      break;
    default:
      return false;
  }
  // The event may belong to a GDK window nested inside the top-level one, so the outermost windows
  // are compared.
  GdkWindow* top = gdk_window_get_toplevel(e->any.window);
  HWND content = nullptr;
  for (const auto& w : WINLAYER_Windows().All()) {
    auto g = std::static_pointer_cast<WinLayerGtkWindow>(w);
    if (!w->isNative && w->isTopLevel && g->toplevel && gtk_widget_get_window(g->toplevel) == top)
      content = w->handle;
  }
  if (!content) return false;
  // Rounded exactly as RecordPosition does, so the views are asked here about the same point that
  // the delivery's hit test will use.
  const POINT screen{static_cast<int32_t>(std::floor(xRoot + 0.5)),
                     static_cast<int32_t>(std::floor(WinLayerScreenHeight() - yRoot + 0.5))};
  const LPARAM at = static_cast<LPARAM>(static_cast<uint32_t>(screen.y) << 16 |
                                        (static_cast<uint32_t>(screen.x) & 0xFFFF));
  const HWND claimant =
      WINLAYER_Internal_NonClientClaimant(WinLayerDeepestViewAt(content, screen), at);
  auto w = WinLayerFindGtk(claimant);
  if (!w) return false;
  // The signal handlers are called directly with the claimant as their data, so click counting,
  // activation and the enabled test apply as usual. Deliver repeats the hit test, and that turns
  // the message into its non-client form.
  if (press) OnPress(w->widget, &e->button, claimant);
  if (release) OnRelease(w->widget, &e->button, claimant);
  if (move) OnMotion(w->widget, &e->motion, claimant);
  return true;
}
