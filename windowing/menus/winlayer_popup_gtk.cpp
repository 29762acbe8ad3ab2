// Pop-up menus on GTK: a nested loop runs while the menu is up. It ends from an idle queued
// when the menu deactivates, since GTK activates the chosen item after deactivating the menu.
#include <gtk/gtk.h>

#include "windowing/menus/winlayer_menu.h"
#include "windowing/menus/winlayer_menu_gtk.h"
#include "windowing/system/winlayer_coords.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

struct Tracking {
  int command = 0;
  GMainLoop* loop = nullptr;
};

Tracking* g_tracking = nullptr;  // the pop-up being tracked: one at a time

void OnChosen(GtkMenuItem*, gpointer data) {
  const auto* c = static_cast<const WinLayerItemCommand*>(data);
  if (g_tracking && c->tag != 0) g_tracking->command = c->tag;
}

gboolean EndTracking(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

void OnDeactivate(GtkMenuShell*, gpointer data) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, EndTracking,
                  g_main_loop_ref(static_cast<GMainLoop*>(data)),
                  reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

// The window the menu pops up over: the handle's, else the first shown window of the layer.
GtkWidget* ToplevelFor(HWND hwnd) {
  if (auto w = WinLayerFindGtk(hwnd)) {
    GtkWidget* top = gtk_widget_get_toplevel(w->widget);
    if (GTK_IS_WINDOW(top) && gtk_widget_get_realized(top)) return top;
  }
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !found; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (child && WinLayerHandleOfWidget(child) && gtk_widget_get_realized(top)) found = top;
  }
  g_list_free(tops);
  return found;
}

int Track(HMENU menu, int x, int y, GtkWidget* top) {
  GtkWidget* popup = gtk_menu_new();
  g_object_ref_sink(popup);
  WinLayerFillGtkMenu(popup, menu, OnChosen);
  gtk_menu_attach_to_widget(GTK_MENU(popup), top, nullptr);

  GdkWindow* gw = gtk_widget_get_window(top);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  const int yDown = static_cast<int>(WINLAYER_YDownFromYUp(y, 0, WinLayerScreenHeight()));
  const GdkRectangle at{x - ox, yDown - oy + 4, 1, 1};

  Tracking tracking;
  tracking.loop = g_main_loop_new(nullptr, FALSE);
  Tracking* outer = g_tracking;
  g_tracking = &tracking;
  g_signal_connect(popup, "deactivate", G_CALLBACK(OnDeactivate), tracking.loop);
  GdkEvent* trigger = gtk_get_current_event();  // the click or key that asked for the menu
  gtk_menu_popup_at_rect(GTK_MENU(popup), gw, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  if (trigger) gdk_event_free(trigger);
  if (gtk_widget_get_visible(popup)) g_main_loop_run(tracking.loop);
  g_tracking = outer;
  gtk_widget_destroy(popup);
  g_object_unref(popup);
  g_main_loop_unref(tracking.loop);
  return tracking.command;
}

}  // namespace

int TrackPopupMenu(HMENU menu, int flags, int x, int y, int, HWND hwnd, const RECT*) {
  // A view holding the capture would keep the pointer from the menu.
  ReleaseCapture();
  if (!menu) return 0;
  GtkWidget* top = ToplevelFor(hwnd);
  if (!top) return 0;
  const HWND notify = (flags & TPM_NONOTIFY) ? nullptr : hwnd;
  WINLAYER_Internal_RetainMenu(menu);  // the window may destroy it while it is up
  WINLAYER_SetMenuDestination(menu, notify);
  if (notify) {
    SendMessage(notify, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    WINLAYER_SetMenuDestination(menu, notify);
  }
  const int command = Track(menu, x, y, top);
  WINLAYER_SetMenuDestination(menu, nullptr);
  WINLAYER_Internal_ReleaseMenu(menu);
  if (!command) return 0;
  if (flags & TPM_RETURNCMD) return command;
  if (hwnd) SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(command), 0);
  return 1;
}
