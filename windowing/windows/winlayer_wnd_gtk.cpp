// Window records on GTK: each window of the layer is a GtkFixed, inside a GtkWindow when it is
// top-level; foreign views get handles on demand.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "windowing/controls/winlayer_ctlcolor.h"         // upward: a new dialog's colours
#include "windowing/input/winlayer_input_gtk_internal.h"  // upward: views take drops
#include "windowing/menus/winlayer_menu_gtk.h"            // upward: the frame holds the menu bar
#include "windowing/shell/winlayer_app.h"                 // upward: keys for WM_KEYDOWN
#include "windowing/system/winlayer_coords.h"
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_dlgres.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_owner_gtk.h"
#include "windowing/windows/winlayer_placed_gtk.h"
#include "windowing/windows/winlayer_platform.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// Object-data key under which a widget carries its handle. The stored value can outlive the record
// it names, so readers look it up in the window table before relying on it.
constexpr char kHandleKey[] = "winlayer-hwnd";
// Preset maximum for WM_GETMINMAXINFO; WinLayerApplySizeHints takes a maximum still at or above it
// as no limit.
constexpr int kNoLimit = 1000000;
constexpr LRESULT kFocusView = 0xBEEF;  // WM_INITDIALOG answer: focus the dialog view itself

// Signal handlers get the handle instead of a record pointer, so a signal that comes after the
// record has gone finds nothing in the table and does no harm.
gpointer HandleData(HWND h) {
  return reinterpret_cast<gpointer>(h);
}
HWND HandleFrom(gpointer p) {
  return reinterpret_cast<HWND>(p);
}

// The toolkit half of the window layer. Each window handed in is cast to WinLayerGtkWindow without
// a check, so the window table must hold records of that type alone.
class GtkPlatform : public WinLayerPlatform {
 public:
  // The callback carries the timer's serial, not a pointer, and the GLib source id serves as the
  // token that StopTimer takes back.
  uintptr_t StartTimer(UINT ms, uint64_t serial) override {
    return g_timeout_add(ms, Fire, reinterpret_cast<gpointer>(static_cast<uintptr_t>(serial)));
  }
  void StopTimer(uintptr_t token) override { g_source_remove(static_cast<guint>(token)); }
  void TitleChanged(WinLayerWindow& window) override {
    auto& w = static_cast<WinLayerGtkWindow&>(window);
    if (w.isTopLevel && w.toplevel) gtk_window_set_title(GTK_WINDOW(w.toplevel), w.title);
  }
  // Tells what sort of widget has the focus in the window's top level: 1 a tree view, 2 a button,
  // 3 a combo box, 0 anything else or no focus. The order of the tests matters, since widgets nest
  // inside one another.
  int FocusKind(WinLayerWindow& window) override {
    auto& w = static_cast<WinLayerGtkWindow&>(window);
    GtkWidget* top = gtk_widget_get_toplevel(w.widget);
    if (!GTK_IS_WINDOW(top)) return 0;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    if (!focus) return 0;
    if (GTK_IS_TREE_VIEW(focus)) return 1;
    if (GTK_IS_ENTRY(focus)) return 0;  // an editable combo box types like a field
    // Comes before the button test: a plain combo box takes the focus on a toggle button inside
    // it, which would otherwise answer 2.
    if (gtk_widget_get_ancestor(focus, GTK_TYPE_COMBO_BOX)) return 3;
    if (GTK_IS_BUTTON(focus)) return 2;
    return 0;
  }
  LONG ReadViewStyle(WinLayerWindow& window) override {
    return WinLayerReadViewStyle(static_cast<WinLayerGtkWindow&>(window));
  }
  void WriteViewStyle(WinLayerWindow& window, LONG value) override {
    WinLayerWriteViewStyle(static_cast<WinLayerGtkWindow&>(window), value);
  }

 private:
  static gboolean Fire(gpointer data) {
    WinLayerGuard("timer", [&] {
      WINLAYER_Internal_FireTimer(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    });
    // The source stays installed after each firing, so the timer repeats until StopTimer removes
    // it.
    return G_SOURCE_CONTINUE;
  }
};

// Takes over the size GTK gave the view and tells the procedure with WM_SIZE, but only when the
// size or the maximized state differs from what was last reported.
void SizeAllocated(GdkRectangle* a, gpointer data) {
  auto w = WinLayerFindGtk(HandleFrom(data));
  if (!w || w->destroyState) return;
  w->clientWidth = a->width;
  w->clientHeight = a->height;
  bool zoomed = false;
  if (w->toplevel) zoomed = gtk_window_is_maximized(GTK_WINDOW(w->toplevel));
  // GTK allocates again without any change; a view reported at 300 by 200 and allocated 300 by 200
  // once more stops here.
  if (a->width == w->reportedWidth && a->height == w->reportedHeight && zoomed == w->reportedZoomed)
    return;
  // Only the step into the maximized state sends 2; a later resize while still maximized, and the
  // step back, send 0.
  const bool justZoomed = zoomed && !w->reportedZoomed;
  // Stored before the message goes out, so a resize made by the procedure is compared with this
  // size and not with the one before it.
  w->reportedWidth = a->width;
  w->reportedHeight = a->height;
  w->reportedZoomed = zoomed;
  SendMessage(w->handle, WM_SIZE, justZoomed ? 2 : 0, 0);
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
  WinLayerGuard("size change", [&] { SizeAllocated(a, data); });
}

bool KeyToProcedure(GdkEventKey* ev, gpointer data) {
  auto w = WinLayerFindGtk(HandleFrom(data));
  if (!w || w->destroyState || !w->wndProc) return FALSE;
  int flags = 0;
  const int vk = WINLAYER_MacKeyToWindowsKey(ev, &flags);
  const UINT msg = ev->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP;
  // An answer of 69 means the procedure did not use the key; any other answer, 0 included, counts
  // as consumed and keeps GTK from handling it.
  return SendMessage(w->handle, msg, static_cast<WPARAM>(vk), flags) != 69;
}

gboolean OnKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
  // Stays false when the guarded call does not finish, and GTK then handles the key itself.
  bool consumed = false;
  WinLayerGuard("key", [&] { consumed = KeyToProcedure(ev, data); });
  return consumed;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // A window never closes by itself: the procedure decides.
  const HWND h = HandleFrom(data);
  // An answer of 0 to WM_CLOSE passes the request on as an IDCANCEL command, so a dialog can treat
  // the close box like its Cancel button; a non-zero answer ends the matter.
  WinLayerGuard("close", [&] {
    if (SendMessage(h, WM_CLOSE, 0, 0) == 0) SendMessage(h, WM_COMMAND, IDCANCEL, 0);
  });
  // TRUE stops GTK's default handler, which would destroy the window.
  return TRUE;
}

// Sends WM_MOVE when the window's corner differs from the last one reported. Configure events also
// come for size changes, which are dropped here; movedOnce lets the first event through even at 0,
// 0.
void Configured(gpointer data) {
  auto w = WinLayerFindGtk(HandleFrom(data));
  if (!w || w->destroyState) return;
  RECT r;
  if (!GetWindowRect(w->handle, &r)) return;
  if (!w->movedOnce || r.left != w->reportedX || r.top != w->reportedY) {
    w->movedOnce = true;
    w->reportedX = r.left;
    w->reportedY = r.top;
    // Top goes in the high part and left in the low 16 bits: left 100 and top 40 give 2621540. The
    // mask keeps a negative left, such as -5 (0xFFFB), from overwriting top.
    SendMessage(w->handle, WM_MOVE, 0, (static_cast<LPARAM>(r.top) << 16) | (r.left & 0xFFFF));
  }
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  WinLayerGuard("move", [&] { Configured(data); });
  // FALSE lets GTK's own configure handling run, which the window's layout needs.
  return FALSE;
}

// The application-wide state last told to the program; ActiveChanged compares with it so that only
// a change is announced.
bool g_appActive = false;
HWND g_activeWindow = nullptr;      // content view of our window that is active now
HWND g_lastActiveWindow = nullptr;  // content view of the window that last stopped being active

// The window that was active before content: the one still marked active when the toolkit
// tells of the new window first, else the one that last stopped being active; null once gone.
HWND PreviousActiveWindow(HWND content) {
  const HWND previous =
      g_activeWindow && g_activeWindow != content ? g_activeWindow : g_lastActiveWindow;
  auto w = WinLayerFindGtk(previous);
  return w && w->isTopLevel && !w->destroyState ? previous : nullptr;
}

// Copes with either order of the toolkit's notices. Going from A to B with B told first, previous
// is A because g_activeWindow still names it; A's own notice then only sets g_lastActiveWindow.
// With A told first, B finds A in g_lastActiveWindow.
void ActiveChanged(GObject* top, gpointer data) {
  const bool isActive = gtk_window_is_active(GTK_WINDOW(top));
  const HWND content = HandleFrom(data);
  HWND previous = nullptr;
  if (isActive) {
    // Must be read before g_activeWindow is overwritten on the next line.
    previous = PreviousActiveWindow(content);
    g_activeWindow = content;
    if (auto w = WinLayerFindGtk(content)) w->activatedAtUs = g_get_monotonic_time();
    WinLayerMenuWindowActivated(content);
  } else {
    // If the new window was told first, g_activeWindow already names it and has to stay.
    if (g_activeWindow == content) g_activeWindow = nullptr;
    g_lastActiveWindow = content;
  }
  SendMessage(content, WM_ACTIVATE, isActive ? 1 : 0, reinterpret_cast<LPARAM>(previous));
  if (isActive) SendMessage(content, WM_MOUSEACTIVATE, 0, 0);
  // The application counts as active while any of its top-level windows is, including ones that
  // are not in the window table.
  bool anyActive = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    anyActive = anyActive || gtk_window_is_active(GTK_WINDOW(l->data));
  g_list_free(tops);
  if (anyActive == g_appActive) return;
  g_appActive = anyActive;
  // Owned windows float above other applications' windows only while the application is active.
  WINLAYER_Internal_ApplicationActivationChanged();
  // The application hook hears of it first; only an answer of 0 lets WM_ACTIVATEAPP go out to the
  // windows.
  if (WINLAYERAppMain(APPMSG_ACTIVATE, anyActive ? 1 : 0, 0) == 0) {
    WINLAYER_BroadcastMessage(WM_ACTIVATEAPP, anyActive ? 1 : 0, 0);
  }
}

void OnActiveChanged(GObject* top, GParamSpec*, gpointer data) {
  WinLayerGuard("activation", [&] { ActiveChanged(top, data); });
}

// Without a window manager a window gets the focus only once it is on screen.
gboolean OnMappedPresent(GtkWidget* widget, GdkEvent*, gpointer) {
  // One shot: without this, each later mapping would present the window again. The null data must
  // match that given when connecting, or the handler is not found.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMappedPresent),
                                       nullptr);
  gtk_window_present(GTK_WINDOW(widget));
  return FALSE;
}

// Presents at once and, for a window not yet mapped, a second time when its map event arrives.
void PresentOnceMapped(GtkWindow* win) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(win)))
    g_signal_connect(win, "map-event", G_CALLBACK(OnMappedPresent), nullptr);
  gtk_window_present(win);
}

// A foreign view is not kept alive by its handle: the handle goes when the view is finalized.
void OnNativeFinalized(gpointer data, GObject*) {
  // The widget is already being finalized, so only the handle is used here and the record's widget
  // pointer is left alone. The handle leaves the parent's list before its record goes.
  const HWND h = HandleFrom(data);
  if (auto w = WINLAYER_Windows().Find(h)) {
    if (auto parent = WINLAYER_Windows().Find(w->parent)) {
      auto& list = parent->children;
      list.erase(std::remove(list.begin(), list.end(), h), list.end());
    }
  }
  WINLAYER_Windows().Remove(h);
}

// Looks at direct children only, in the container's order, and answers null when none can take the
// focus. The widget is borrowed; only the list itself is freed.
GtkWidget* FirstFocusableChild(GtkWidget* container) {
  GList* kids = gtk_container_get_children(GTK_CONTAINER(container));
  GtkWidget* found = nullptr;
  for (GList* l = kids; l && !found; l = l->next) {
    if (gtk_widget_get_can_focus(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(kids);
  return found;
}

// Builds the view record and its container; placing it is the caller's.
std::shared_ptr<WinLayerGtkWindow> NewView(const WINLAYER_DialogResourceIndex* res, SIZE size,
                                           int dpi) {
  auto w = std::make_shared<WinLayerGtkWindow>();
  // Dialogs with a resource keep this procedure and get theirs in dlgProc; Initialise replaces it
  // only for a view made without a resource.
  w->wndProc = WinLayerDialogDefaultWindowProc;
  w->dialogDpi = dpi;
  if (res) {
    w->isFlipped = (res->flags & WINLAYER_DLG_FLIPPED) != 0;
    w->isOpaque = (res->flags & WINLAYER_DLG_OPAQUE) != 0;
    w->acceptsFiles = (res->flags & WINLAYER_DLG_DROPTARGET) != 0;
  }
  w->clientWidth = size.cx;
  w->clientHeight = size.cy;
  w->widget = WinLayerNewViewWidget();
  // Takes over the floating reference, so the record owns the widget and a view can leave its
  // container without being freed. The destructor gives the reference back.
  g_object_ref_sink(w->widget);
  // A GDK window of its own: the view paints and gets pointer events by itself.
  gtk_widget_set_has_window(w->widget, TRUE);
  gtk_widget_set_can_focus(w->widget, TRUE);
  gtk_widget_set_size_request(w->widget, size.cx, size.cy);
  return w;
}

// Call only after the record is in the window table: the handle is bound into each signal here,
// and one connected earlier would carry no usable handle.
void Connect(WinLayerGtkWindow& w) {
  g_object_set_data(G_OBJECT(w.widget), kHandleKey, HandleData(w.handle));
  g_signal_connect(w.widget, "size-allocate", G_CALLBACK(OnSizeAllocate), HandleData(w.handle));
  g_signal_connect(w.widget, "key-press-event", G_CALLBACK(OnKey), HandleData(w.handle));
  g_signal_connect(w.widget, "key-release-event", G_CALLBACK(OnKey), HandleData(w.handle));
  WinLayerConnectPaint(w);
  WinLayerConnectMouse(w);
  WinLayerConnectDrop(w);
  WinLayerConnectFocus(w);
}

// Runs the creator and WM_INITDIALOG (or WM_CREATE without a resource) on a placed view.
void Initialise(const std::shared_ptr<WinLayerGtkWindow>& w,
                const WINLAYER_DialogResourceIndex* res, DLGPROC proc, LPARAM param) {
  if (!res) {
    // Without a resource the given procedure becomes the window procedure itself, in place before
    // WM_CREATE so that it receives that message.
    if (proc) w->wndProc = proc;
    SendMessage(w->handle, WM_CREATE, 0, param);
    return;
  }
  // Builds the controls first, since the focus search and WM_INITDIALOG below need them to exist.
  if (res->createFunc) res->createFunc(w->handle, static_cast<int>(res->flags));
  w->dlgProc = proc;
  // The creator may have destroyed the view; w keeps the record alive, but its widgets are gone.
  if (!proc || w->destroyState) return;
  GtkWidget* control = FirstFocusableChild(w->widget);
  const HWND controlHandle = control ? WINLAYER_HandleForNativeView(control) : nullptr;
  const LRESULT r =
      SendMessage(w->handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(controlHandle), param);
  if (w->destroyState) return;
  // A dialog that asked for the focus becomes the active window when it is first shown, even
  // by a command that does not activate.
  if (r != 0 && w->isTopLevel && w->toplevel && !gtk_widget_get_visible(w->toplevel))
    w->wantKeyOnShow = true;
  GtkWidget* top = gtk_widget_get_toplevel(w->widget);
  GtkWidget* current = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // kFocusView puts the focus on the view, any other non-zero answer on the first focusable child.
  // An answer of 0 keeps the focus the procedure set, unless there is none or it is still on the
  // view; then the child gets it as well.
  if (r == kFocusView) {
    gtk_widget_grab_focus(w->widget);
  } else if (control && (r != 0 || !current || current == w->widget)) {
    gtk_widget_grab_focus(control);
  }
  // Comes last so that controls added during WM_INITDIALOG are coloured too.
  WINLAYER_DoDialogColorUpdates(w->handle, w->dlgProc, false);
}

// Makes a view at the parent's top left corner and leaves showing it to the caller. Without a
// resource it is 300 by 200.
HWND CreateChild(const WINLAYER_DialogResourceIndex* res, WinLayerGtkWindow& parent, DLGPROC proc,
                 LPARAM param) {
  const int dpi = WINLAYER_osx_dialog_scaling(nullptr);
  const SIZE size = res ? WINLAYER_Internal_DialogContentSize(*res, dpi) : SIZE{300, 200};
  auto w = NewView(res, size, dpi);
  w->parent = parent.handle;
  w->createWindowFlags = 15;
  gtk_fixed_put(GTK_FIXED(parent.widget), w->widget, 0, 0);
  const HWND h = WINLAYER_Windows().Add(w);
  // Listed with the parent before Initialise runs, so code called from there already finds the
  // child in its place.
  parent.children.push_back(h);
  Connect(*w);
  Initialise(w, res, proc, param);
  // The procedure may destroy the view while it is being initialised; the caller then gets null
  // instead of a dead handle.
  return IsWindow(h) ? h : nullptr;
}

// Puts the view into a new top-level window of the style, placed down and right of parent's
// window (or of the screen's corner); the window is not shown yet.
void MakeFrame(WinLayerGtkWindow& w, unsigned style, HWND parent) {
  const SIZE size{w.clientWidth, w.clientHeight};
  w.isTopLevel = true;
  w.frameStyle = style;
  w.toplevel = WinLayerNewFrameWidget();
  // The record's own reference keeps the toplevel pointer valid after gtk_widget_destroy, until
  // the destructor releases it.
  g_object_ref(w.toplevel);
  GtkWindow* win = GTK_WINDOW(w.toplevel);
  gtk_window_set_decorated(win, (style & WINLAYER_FRAME_TITLED) != 0);
  gtk_window_set_deletable(win, (style & WINLAYER_FRAME_CLOSABLE) != 0);
  gtk_window_set_resizable(win, (style & WINLAYER_FRAME_RESIZABLE) != 0);
  gtk_window_set_default_size(win, size.cx, size.cy);
  // A size request is also a minimum in GTK. A resizable window drops it so that it can shrink
  // below its first size; a fixed one keeps it, as that is what sets its size.
  gtk_widget_set_size_request(w.widget, (style & WINLAYER_FRAME_RESIZABLE) ? -1 : size.cx,
                              (style & WINLAYER_FRAME_RESIZABLE) ? -1 : size.cy);

  RECT area{};
  if (!parent || !GetWindowRect(parent, &area)) WINLAYER_GetViewPort(&area, nullptr, false);
  // Reckoned with y growing upward and converted to GTK's downward y in the move. With area.left
  // 200, area.bottom 700 and a height of 200, x is 250 and yUp is 400.
  const int x = area.left + 50;
  const int yUp = area.bottom - size.cy - 100;
  gtk_window_move(win, x,
                  static_cast<int>(WINLAYER_YDownFromYUp(yUp, size.cy, WinLayerScreenHeight())));

  gtk_container_add(GTK_CONTAINER(win), w.widget);
  // The frame has no handle of its own: its signals carry the content view's handle, so that
  // view's procedure hears about closing, moving and activation.
  g_signal_connect(w.toplevel, "delete-event", G_CALLBACK(OnDelete), HandleData(w.handle));
  g_signal_connect(w.toplevel, "configure-event", G_CALLBACK(OnConfigure), HandleData(w.handle));
  g_signal_connect(w.toplevel, "notify::is-active", G_CALLBACK(OnActiveChanged),
                   HandleData(w.handle));
  // A title set before the frame existed went only into the record, since TitleChanged needs a
  // toplevel; it is carried over here.
  if (w.title[0]) gtk_window_set_title(win, w.title);
  WinLayerTakeOwner(w, parent);
}

HWND CreateTopLevel(const WINLAYER_DialogResourceIndex* res, HWND parent, unsigned style,
                    DLGPROC proc, LPARAM param) {
  const int dpi = WINLAYER_osx_dialog_scaling(nullptr);
  const SIZE size = res ? WINLAYER_Internal_DialogContentSize(*res, dpi) : SIZE{10, 10};
  // A resource adds its own bits to the planned style: from 0 it becomes 15 with the resizable
  // flag and 7 without.
  if (res) style |= 7 | ((res->flags & WINLAYER_DLG_RESIZABLE) ? 8 : 0);

  auto w = NewView(res, size, dpi);
  w->createWindowFlags = style;
  const HWND h = WINLAYER_Windows().Add(w);
  Connect(*w);
  if (res && res->title) WINLAYER_CopyTextBounded(w->title, sizeof w->title, res->title);
  MakeFrame(*w, style, parent);

  Initialise(w, res, proc, param);
  if (!IsWindow(h)) return nullptr;
  // Asked only now, when the dialog is initialised and can answer WM_GETMINMAXINFO with its real
  // limits.
  WinLayerApplySizeHints(*w);
  return h;
}

}  // namespace

// Must be called from inside a catch block: it rethrows the current exception to learn its type,
// and a bare throw with none in flight ends the process.
void WinLayerLogException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "winlayer: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "winlayer: %s failed\n", where);
  }
}

WinLayerGtkWindow::~WinLayerGtkWindow() {
  // The record of a foreign view never took a reference, so there is none to give back.
  if (widget && !isNative) g_object_unref(widget);
  if (toplevel) g_object_unref(toplevel);
}

std::shared_ptr<WinLayerGtkWindow> WinLayerFindGtk(HWND hwnd) {
  return std::static_pointer_cast<WinLayerGtkWindow>(WINLAYER_Windows().Find(hwnd));
}

// Answers null for a widget without a handle, for a stale handle and for a foreign view, so a
// result always names a live window or control of the layer.
HWND WinLayerHandleOfWidget(GtkWidget* widget) {
  const HWND h = HandleFrom(g_object_get_data(G_OBJECT(widget), kHandleKey));
  auto w = WinLayerFindGtk(h);
  return w && !w->isNative ? h : nullptr;
}

void WinLayerSetWidgetHandle(GtkWidget* widget, HWND hwnd) {
  g_object_set_data(G_OBJECT(widget), kHandleKey, HandleData(hwnd));
}

void WinLayerInstallGtkPlatform() {
  static GtkPlatform* platform = new GtkPlatform;
  WINLAYER_SetPlatform(platform);
}

// Applies the maximum first and the minimum after it, so the minimum wins a conflict: width 500
// with maximum 100 and minimum 120 becomes 120. A maximum of 0 or less is ignored, and neither
// side drops below 1.
void WinLayerClampClientSize(WinLayerGtkWindow& w, int* width, int* height) {
  MINMAXINFO mmi{};
  mmi.ptMaxTrackSize = POINT{kNoLimit, kNoLimit};
  SendMessage(w.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  if (mmi.ptMaxTrackSize.x > 0) *width = std::min(*width, mmi.ptMaxTrackSize.x);
  if (mmi.ptMaxTrackSize.y > 0) *height = std::min(*height, mmi.ptMaxTrackSize.y);
  *width = std::max({*width, mmi.ptMinTrackSize.x, 1});
  *height = std::max({*height, mmi.ptMinTrackSize.y, 1});
}

void WinLayerApplySizeHints(WinLayerGtkWindow& w) {
  if (!w.toplevel || w.destroyState) return;
  MINMAXINFO mmi{};
  mmi.ptMaxTrackSize = POINT{kNoLimit, kNoLimit};
  SendMessage(w.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  GdkGeometry g{};
  int mask = 0;
  const int bar = WinLayerMenuBarHeight(w);  // the limits are the client area's
  if (mmi.ptMinTrackSize.x > 0 || mmi.ptMinTrackSize.y > 0) {
    g.min_width = std::max(mmi.ptMinTrackSize.x, 0);
    // GTK measures the whole content including the menu bar: a minimum client height of 100 with a
    // bar of 24 becomes 124.
    g.min_height = std::max(mmi.ptMinTrackSize.y, 0) + bar;
    mask |= GDK_HINT_MIN_SIZE;
  }
  const bool limitsX = mmi.ptMaxTrackSize.x > 0 && mmi.ptMaxTrackSize.x < kNoLimit;
  const bool limitsY = mmi.ptMaxTrackSize.y > 0 && mmi.ptMaxTrackSize.y < kNoLimit;
  if (limitsX || limitsY) {
    // One hint flag covers both directions, so a side without a limit gets the largest short: a
    // maximum width of 800 alone gives 800 by 32767.
    g.max_width = limitsX ? mmi.ptMaxTrackSize.x : G_MAXSHORT;
    g.max_height = limitsY ? mmi.ptMaxTrackSize.y + bar : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  // Called even with an empty mask, which lifts limits set by an earlier call.
  gtk_window_set_geometry_hints(GTK_WINDOW(w.toplevel), nullptr, &g,
                                static_cast<GdkWindowHints>(mask));
}

void WinLayerSetClientSize(WinLayerGtkWindow& w, int width, int height) {
  // Recorded at once, ahead of GTK's allocation, so code that reads the client size right after
  // this call sees the new one.
  w.clientWidth = width;
  w.clientHeight = height;
  const bool resizable = w.toplevel && (w.frameStyle & WINLAYER_FRAME_RESIZABLE);
  if (!resizable) gtk_widget_set_size_request(w.widget, width, height);
  if (w.toplevel) {
    // The menu bar counts as frame.
    const int bar = WinLayerMenuBarHeight(w);
    // The default size counts for a window not yet shown and the resize for one on screen, so both
    // are set.
    gtk_window_set_default_size(GTK_WINDOW(w.toplevel), width, height + bar);
    gtk_window_resize(GTK_WINDOW(w.toplevel), width, height + bar);
  }
}

HWND WINLAYER_CreateDialog(WINLAYER_DialogResourceIndex* head, uint64_t resid, HWND parent,
                           DLGPROC dlgproc, LPARAM param) {
  const WinLayerDialogPlan plan = WINLAYER_Internal_PlanDialog(head, resid);
  if (!plan.found) return nullptr;
  auto parentView = WinLayerFindGtk(parent);
  // A foreign view or one being destroyed cannot hold a dialog, so it counts as no parent.
  if (parentView && (parentView->isNative || parentView->destroyState)) parentView = nullptr;
  // A resource makes a child only if it has the child flag and there is a usable parent. Without a
  // resource, a usable parent is enough unless the plan forces a top-level window.
  const bool child = plan.resource ? (plan.resource->flags & WINLAYER_DLG_CHILD) && parentView
                                   : parentView && !plan.forceTopLevel;
  if (child) return CreateChild(plan.resource, *parentView, dlgproc, param);
  return CreateTopLevel(plan.resource, parentView ? parent : nullptr, plan.frameStyle, dlgproc,
                        param);
}

// Lets the caller's function put the view into a container of its choice. The record gets no
// parent handle and joins no children list, and the view is shown before it is initialised.
HWND WinLayerCreatePlacedDialog(WINLAYER_DialogResourceIndex* head, uint64_t resid,
                                WinLayerPlaceView place, gpointer where, DLGPROC dlgproc,
                                LPARAM param) {
  const WinLayerDialogPlan plan = WINLAYER_Internal_PlanDialog(head, resid);
  if (!plan.found || !place) return nullptr;
  const int dpi = WINLAYER_osx_dialog_scaling(nullptr);
  const SIZE size =
      plan.resource ? WINLAYER_Internal_DialogContentSize(*plan.resource, dpi) : SIZE{300, 200};
  auto w = NewView(plan.resource, size, dpi);
  w->createWindowFlags = 15;
  const HWND h = WINLAYER_Windows().Add(w);
  Connect(*w);
  place(w->widget, where);
  gtk_widget_show(w->widget);
  Initialise(w, plan.resource, dlgproc, param);
  return IsWindow(h) ? h : nullptr;
}

// Turns a child view into the content of a new top-level window while its handle, procedure and
// children stay the same. Answers null for a foreign view, one being destroyed or one already
// top-level; the new window is left unshown.
HWND WINLAYER_CreateModelessFrameForWindow(HWND view, HWND owner, unsigned style) {
  auto w = WinLayerFindGtk(view);
  if (!w || w->isNative || w->destroyState || w->isTopLevel) return nullptr;
  if (auto parent = WinLayerFindGtk(w->parent)) {
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
  }
  if (GtkWidget* holder = gtk_widget_get_parent(w->widget)) {
    gtk_container_remove(GTK_CONTAINER(holder), w->widget);  // the record's reference keeps it
  }
  w->parent = nullptr;
  auto ownerView = WinLayerFindGtk(owner);
  MakeFrame(*w, style, ownerView && !ownerView->isNative ? owner : nullptr);
  WinLayerApplySizeHints(*w);
  return view;
}

HWND WINLAYER_HandleForNativeView(void* widgetPointer) {
  if (!widgetPointer || !GTK_IS_WIDGET(widgetPointer)) return nullptr;
  GtkWidget* widget = GTK_WIDGET(widgetPointer);
  const HWND known = HandleFrom(g_object_get_data(G_OBJECT(widget), kHandleKey));
  // A handle left on the widget may belong to a record already removed, so it is reused only while
  // the table still has it. For the layer's own widgets this answers their existing handle.
  if (known && WINLAYER_Windows().Contains(known)) return known;
  auto w = std::make_shared<WinLayerGtkWindow>();
  w->isNative = true;
  w->widget = widget;
  const HWND h = WINLAYER_Windows().Add(w);
  g_object_set_data(G_OBJECT(widget), kHandleKey, HandleData(h));
  // The record holds no reference, so this notice is what tells the layer to drop the handle.
  g_object_weak_ref(G_OBJECT(widget), OnNativeFinalized, HandleData(h));
  return h;
}

void* WINLAYER_GetNativeView(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  return w ? w->widget : nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || cmd < 0 || cmd > 5) return FALSE;
  if (w->isNative) {
    if (cmd == SW_HIDE)
      gtk_widget_hide(w->widget);
    else if (cmd != SW_SHOWMINIMIZED)
      gtk_widget_show(w->widget);
    return TRUE;
  }
  if (cmd == SW_SHOWMINIMIZED && !w->isTopLevel) return TRUE;
  const bool wasVisible = gtk_widget_get_visible(w->widget);
  if (cmd == SW_HIDE) {
    GtkWidget* top = gtk_widget_get_toplevel(w->widget);
    if (GTK_IS_WINDOW(top)) {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
      // Takes the focus away before hiding, so keys do not go on to a hidden view or something
      // inside it.
      if (focus && (focus == w->widget || gtk_widget_is_ancestor(focus, w->widget))) {
        gtk_window_set_focus(GTK_WINDOW(top), nullptr);
      }
    }
    gtk_widget_hide(w->widget);
    if (wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
  } else if (cmd != SW_SHOWMINIMIZED) {
    gtk_widget_show(w->widget);
    if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
  }
  // The procedure may have destroyed the window during WM_SHOWWINDOW, so the state is checked
  // again before the frame is touched.
  if (!w->isTopLevel || !w->toplevel || w->destroyState) return TRUE;
  GtkWindow* win = GTK_WINDOW(w->toplevel);
  // The wish left by WM_INITDIALOG is used up by the first command that does not hide the window;
  // hiding keeps it for later.
  const bool wantKey = w->wantKeyOnShow && cmd != SW_HIDE;
  if (cmd != SW_HIDE) w->wantKeyOnShow = false;
  switch (cmd) {
    case SW_HIDE:
      gtk_widget_hide(w->toplevel);
      break;
    case SW_SHOWNA:
      if (wantKey) {
        PresentOnceMapped(win);
        break;
      }
      // Switched off only around the show, so the window appears without taking the focus but can
      // still take it on later shows.
      gtk_window_set_focus_on_map(win, FALSE);
      gtk_widget_show(w->toplevel);
      gtk_window_set_focus_on_map(win, TRUE);
      break;
    case SW_SHOW:
      gtk_window_present(win);
      break;
    case SW_SHOWMINIMIZED:
      gtk_window_iconify(win);
      break;
    case SW_SHOWMAXIMIZED:
      gtk_window_maximize(win);
      gtk_window_present(win);
      break;
    case SW_RESTORE:
      gtk_window_unmaximize(win);
      gtk_window_present(win);
      break;
    default:
      break;
  }
  return TRUE;
}

// Owned windows go first, then the procedure hears WM_DESTROY while its widgets still exist, and
// only then are the widgets destroyed.
BOOL DestroyWindow(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);  // kept until the widgets are gone
  if (!w) return FALSE;
  if (w->isNative) {
    gtk_widget_destroy(w->widget);  // the handle goes once the view is finalized
    return TRUE;
  }
  KillTimer(hwnd, static_cast<UINT_PTR>(-1));
  // An owned window that goes while active hands that on to its owner.
  const HWND owner = WINLAYER_Internal_GetOwner(hwnd);
  // Read before anything is destroyed, because the window can no longer tell afterwards.
  const bool handsOnActive =
      w->isTopLevel && owner && w->toplevel && gtk_window_is_active(GTK_WINDOW(w->toplevel));
  if (w->isTopLevel) WinLayerDestroyOwned(hwnd);
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // Destroying the frame takes the content view along, so only a view without a frame is destroyed
  // directly.
  if (w->toplevel) {
    gtk_widget_destroy(w->toplevel);
  } else {
    gtk_widget_destroy(w->widget);
  }
  // The active window going stops being active first, so it ends up as the last active one,
  // and is then forgotten as that.
  if (g_activeWindow == hwnd) g_activeWindow = g_lastActiveWindow = nullptr;
  if (g_lastActiveWindow == hwnd) g_lastActiveWindow = nullptr;
  // The owner is looked up afresh, since the procedure may have destroyed it in the meantime.
  if (handsOnActive)
    if (auto o = WinLayerFindGtk(owner); o && o->toplevel && !o->destroyState)
      gtk_window_present(GTK_WINDOW(o->toplevel));
  return TRUE;
}

// Given any view inside a window, closes the whole top-level window without asking through
// WM_CLOSE.
void WINLAYER_CloseWindow(HWND hwnd) {
  if (auto top = WinLayerTopLevelOf(hwnd)) DestroyWindow(top->handle);
}

// True only if the view and each widget above it are marked visible. A minimized window still
// counts, as GTK keeps its flag set.
BOOL IsWindowVisible(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w) return FALSE;
  if (w->toplevel && !gtk_widget_get_visible(w->toplevel)) return FALSE;
  for (GtkWidget* v = w->widget; v; v = gtk_widget_get_parent(v)) {
    if (!gtk_widget_get_visible(v)) return FALSE;
  }
  return TRUE;
}

void SetFocus(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w) return;
  GtkWidget* top = gtk_widget_get_toplevel(w->widget);
  // Presenting would also show a hidden window, so there only the focus widget is chosen, ready
  // for when the window appears.
  if (GTK_IS_WINDOW(top) && gtk_widget_get_visible(top)) gtk_window_present(GTK_WINDOW(top));
  if (gtk_widget_get_can_focus(w->widget)) {
    gtk_widget_grab_focus(w->widget);
  } else if (w->control) {
    // A control whose focus goes to a widget inside it (a combo box's entry, a scrolled text).
    gtk_widget_child_focus(w->widget, GTK_DIR_TAB_FORWARD);
  }
}
