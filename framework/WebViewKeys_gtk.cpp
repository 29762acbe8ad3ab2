#include "framework/WebViewKeys_gtk.h"

#include "framework/WebViewKeyPolicy.h"

namespace plugin::gtk {
namespace {

WebViewKeyPressHook gHook = nullptr;

// The window a view's key watcher is connected to, kept on the view. The weak pointer clears
// itself when the window goes first.
constexpr char kWatchKey[] = "stompforge-key-watch";

struct Watch {
  gpointer window = nullptr;
  gulong handler = 0;
};

gboolean OnWindowKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<GtkWidget*>(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (!focus || (focus != view && !gtk_widget_is_ancestor(focus, view))) return FALSE;
  const WebViewKeyPressHook hook = gHook ? gHook : DefaultWebViewKeyPress;
  return hook(GTK_WINDOW(window), view, event);
}

void Disconnect(GtkWidget* view) {
  auto* watch = static_cast<Watch*>(g_object_steal_data(G_OBJECT(view), kWatchKey));
  if (!watch) return;
  if (watch->window) {
    g_signal_handler_disconnect(watch->window, watch->handler);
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
  watch->handler =
      g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnWindowKeyPress), view);
  g_object_add_weak_pointer(G_OBJECT(toplevel), &watch->window);
  g_object_set_data(G_OBJECT(view), kWatchKey, watch);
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

gboolean DefaultWebViewKeyPress(GtkWindow* window, GtkWidget* /*webView*/, GdkEventKey* event) {
  KeyChord chord;
  chord.unmodifiedChar = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  chord.isCtrl = (event->state & GDK_CONTROL_MASK) != 0;
  chord.isShift = (event->state & GDK_SHIFT_MASK) != 0;
  chord.isAlt = (event->state & GDK_MOD1_MASK) != 0;
  chord.isSuper = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  if (KeyGoesToMenus(chord)) return FALSE;
  gtk_window_propagate_key_event(window, event);
  return TRUE;
}

void WatchKeys(GtkWidget* webView) {
  g_signal_connect(webView, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), nullptr);
  Connect(webView);
}

void StopWatchingKeys(GtkWidget* webView) {
  g_signal_handlers_disconnect_by_func(webView, reinterpret_cast<gpointer>(OnHierarchyChanged),
                                       nullptr);
  Disconnect(webView);
}

}  // namespace plugin::gtk
