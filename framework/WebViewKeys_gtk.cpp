#include "framework/WebViewKeys_gtk.h"

#include "framework/WebViewKeyPolicy.h"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <iterator>

namespace plugin::gtk {
namespace {

WebViewKeyPressHook gHook = nullptr;

// Presses the web view took, until they come back unused. WebKit sends an unused press back
// as a copy of the very event, so the fields below tell it from any other press. A page that
// used a press never sends it back: the oldest entries simply give way.
struct TakenPress {
  GdkWindow* window = nullptr;  // compared only, never used
  guint32 time = 0;
  guint keyval = 0;
  guint state = 0;
  guint16 keycode = 0;
  bool isSet = false;

  bool Is(const GdkEventKey* event) const {
    return isSet && window == event->window && time == event->time && keyval == event->keyval &&
           state == event->state && keycode == event->hardware_keycode;
  }
};
TakenPress gTaken[16];
std::size_t gNextTaken = 0;

bool TakeBack(const GdkEventKey* event) {
  for (TakenPress& press : gTaken) {
    if (press.Is(event)) {
      press.isSet = false;
      return true;
    }
  }
  return false;
}

bool IsUndoKey(const GdkEventKey* event) {
  constexpr guint kModifiers =
      GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK;
  return (event->state & kModifiers) == GDK_CONTROL_MASK &&
         gdk_keyval_to_lower(event->keyval) == GDK_KEY_z;
}

void Remember(const GdkEventKey* event) {
  TakenPress& press = gTaken[gNextTaken];
  press.window = event->window;
  press.time = event->time;
  press.keyval = event->keyval;
  press.state = event->state;
  press.keycode = event->hardware_keycode;
  press.isSet = true;
  gNextTaken = (gNextTaken + 1) % std::size(gTaken);
}

// The window a view's key watcher is connected to, kept on the view. The weak pointer clears
// itself when the window goes first.
constexpr char kWatchKey[] = "stompforge-key-watch";

struct Watch {
  gpointer window = nullptr;
  gulong handlers[3] = {};
};

// The key that opens the window's menu bar (F10 unless the user set another): the window's
// from anywhere, the page never sees it.
bool IsMenuBarKey(GtkWidget* window, const GdkEventKey* event) {
  gchar* accel = nullptr;
  g_object_get(gtk_widget_get_settings(window), "gtk-menu-bar-accel", &accel, nullptr);
  guint keyval = 0;
  GdkModifierType modifiers{};
  if (accel) gtk_accelerator_parse(accel, &keyval, &modifiers);
  g_free(accel);
  const guint state = event->state & gtk_accelerator_get_default_mod_mask();
  return keyval != 0 && gdk_keyval_to_lower(event->keyval) == gdk_keyval_to_lower(keyval) &&
         state == static_cast<guint>(modifiers);
}

gboolean OnWindowKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<GtkWidget*>(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (!focus || (focus != view && !gtk_widget_is_ancestor(focus, view))) return FALSE;
  if (IsMenuBarKey(window, event)) return FALSE;
  const WebViewKeyPressHook hook = gHook ? gHook : DefaultWebViewKeyPress;
  return hook(GTK_WINDOW(window), view, event, PassToWebView);
}

// Whether the keyboard is with no widget that wants it: none, or only a container of the view
// (the window's content, which takes the focus when Tab leaves the page and then ignores
// every key).
bool IsFocusIdle(GtkWindow* window, GtkWidget* view) {
  GtkWidget* focus = gtk_window_get_focus(window);
  return !focus || (focus != view && gtk_widget_is_ancestor(view, focus));
}

// The view is the window's only control: an active window whose keyboard is idle (just shown,
// activated again, or Tab went past the page's first or last control) gives it back to the
// page. A widget of its own that takes the focus keeps it.
void KeepFocusInView(GtkWindow* window, GtkWidget* view) {
  if (gtk_window_is_active(window) && IsFocusIdle(window, view) && gtk_widget_get_mapped(view) &&
      gtk_widget_get_can_focus(view) && gtk_widget_is_sensitive(view))
    gtk_widget_grab_focus(view);
}

void OnWindowActive(GObject* window, GParamSpec*, gpointer view) {
  KeepFocusInView(GTK_WINDOW(window), static_cast<GtkWidget*>(view));
}

void OnWindowSetFocus(GtkWindow* window, GtkWidget*, gpointer view) {
  KeepFocusInView(window, static_cast<GtkWidget*>(view));
}

void Disconnect(GtkWidget* view) {
  auto* watch = static_cast<Watch*>(g_object_steal_data(G_OBJECT(view), kWatchKey));
  if (!watch) return;
  if (watch->window) {
    for (const gulong handler : watch->handlers) g_signal_handler_disconnect(watch->window, handler);
    g_object_remove_weak_pointer(G_OBJECT(watch->window), &watch->window);
  }
  delete watch;
}

void Connect(GtkWidget* view) {
  Disconnect(view);
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel) || !gtk_widget_is_toplevel(toplevel)) return;
  auto* watch = new Watch;
  watch->window = toplevel;
  watch->handlers[0] =
      g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnWindowKeyPress), view);
  watch->handlers[1] =
      g_signal_connect(toplevel, "notify::is-active", G_CALLBACK(OnWindowActive), view);
  watch->handlers[2] =
      g_signal_connect_after(toplevel, "set-focus", G_CALLBACK(OnWindowSetFocus), view);
  g_object_add_weak_pointer(G_OBJECT(toplevel), &watch->window);
  g_object_set_data(G_OBJECT(view), kWatchKey, watch);
  KeepFocusInView(GTK_WINDOW(toplevel), view);
}

void OnViewMapped(GtkWidget* view, gpointer) {
  if (GtkWidget* toplevel = gtk_widget_get_toplevel(view); GTK_IS_WINDOW(toplevel))
    KeepFocusInView(GTK_WINDOW(toplevel), view);
}

void OnHierarchyChanged(GtkWidget* view, GtkWidget* /*previousToplevel*/, gpointer /*unused*/) {
  Connect(view);
}

}  // namespace

WebViewKeyPressHook SetWebViewKeyPressHook(WebViewKeyPressHook hook) {
  const WebViewKeyPressHook previous = gHook ? gHook : DefaultWebViewKeyPress;
  gHook = hook;
  return previous;
}

gboolean DefaultWebViewKeyPress(GtkWindow* window, GtkWidget* webView, GdkEventKey* event,
                                WebViewKeyPass passToView) {
  // The window's accelerators first, then the page, then (for what the page leaves) the rest.
  KeyChord chord;
  chord.unmodifiedChar = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  chord.isCtrl = (event->state & GDK_CONTROL_MASK) != 0;
  chord.isShift = (event->state & GDK_SHIFT_MASK) != 0;
  chord.isAlt = (event->state & GDK_MOD1_MASK) != 0;
  chord.isSuper = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  if (KeyGoesToMenus(chord) && gtk_window_activate_key(window, event)) return TRUE;
  return passToView(window, webView, event);
}

gboolean PassToWebView(GtkWindow* window, GtkWidget* webView, GdkEventKey* event) {
  if (TakeBack(event)) {
    // WebKitGTK binds no key to undo; elsewhere the Edit menu gives Ctrl+Z to the page.
    if (IsUndoKey(event) && WEBKIT_IS_WEB_VIEW(webView)) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(webView),
                                              WEBKIT_EDITING_COMMAND_UNDO);
      return TRUE;
    }
    return FALSE;
  }
  // A press the view declines here (it is not WebKit's to answer later) ends here, as it
  // always did: handing it on would give it to the view a second time.
  if (gtk_window_propagate_key_event(window, event)) Remember(event);
  return TRUE;
}

void WatchKeys(GtkWidget* webView) {
  g_signal_connect(webView, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), nullptr);
  g_signal_connect(webView, "map", G_CALLBACK(OnViewMapped), nullptr);
  Connect(webView);
}

void StopWatchingKeys(GtkWidget* webView) {
  g_signal_handlers_disconnect_by_func(webView, reinterpret_cast<gpointer>(OnHierarchyChanged),
                                       nullptr);
  g_signal_handlers_disconnect_by_func(webView, reinterpret_cast<gpointer>(OnViewMapped),
                                       nullptr);
  Disconnect(webView);
}

}  // namespace plugin::gtk
