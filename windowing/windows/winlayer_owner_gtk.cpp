// Owned windows on GTK: an owned window is transient for its owner, so it stays above it.
#include "windowing/windows/winlayer_owner_gtk.h"

#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_wnd.h"

std::shared_ptr<WinLayerGtkWindow> WinLayerTopLevelOf(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  while (w && !w->isTopLevel) w = WinLayerFindGtk(w->parent);
  return w && w->toplevel && !w->isNative ? w : nullptr;
}

namespace {

void OwnerChanged(HWND window, HWND owner) {
  auto w = WinLayerFindGtk(window);
  if (!w || !w->toplevel) return;
  auto o = WinLayerFindGtk(owner);
  gtk_window_set_transient_for(GTK_WINDOW(w->toplevel),
                               o && o->toplevel ? GTK_WINDOW(o->toplevel) : nullptr);
}

bool AppActive() {
  bool active = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !active; l = l->next)
    active = gtk_window_is_active(GTK_WINDOW(l->data));
  g_list_free(tops);
  return active;
}

GdkWindow* ShownWindowOf(HWND window) {
  auto w = WinLayerFindGtk(window);
  return w && w->toplevel && gtk_widget_get_mapped(w->toplevel) ? gtk_widget_get_window(w->toplevel)
                                                                : nullptr;
}

// The window manager keeps three bands (kept below, normal, kept above); within a band, and
// where there is no window manager at all, the windows of higher levels are stacked higher.
void RestackByLevel() {
  const auto leveled = WINLAYER_Internal_LeveledWindows();  // lowest first
  for (const auto& [window, level] : leveled)
    if (level > 0)
      if (GdkWindow* g = ShownWindowOf(window)) gdk_window_raise(g);
  for (auto it = leveled.rbegin(); it != leveled.rend(); ++it)
    if (it->second < 0)
      if (GdkWindow* g = ShownWindowOf(it->first)) gdk_window_lower(g);
}

void ApplyLevel(HWND window, int level) {
  auto w = WinLayerFindGtk(window);
  if (!w || !w->toplevel) return;
  gtk_window_set_keep_above(GTK_WINDOW(w->toplevel), level > 0);
  gtk_window_set_keep_below(GTK_WINDOW(w->toplevel), level < 0);
  // A window coming to the normal level goes in front of the normal windows.
  if (level == 0)
    if (GdkWindow* g = ShownWindowOf(window)) gdk_window_raise(g);
  RestackByLevel();
}

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer) {
  WinLayerGuard("restack", RestackByLevel);
  return FALSE;
}

void InstallHooks() {
  static const bool installed = [] {
    WINLAYER_Internal_SetOwnerHook(OwnerChanged);
    WinLayerLevelHooks hooks;
    hooks.isAppActive = AppActive;
    hooks.apply = ApplyLevel;
    WINLAYER_Internal_SetLevelHooks(hooks);
    return true;
  }();
  (void)installed;
}

}  // namespace

void WinLayerTakeOwner(WinLayerGtkWindow& w, HWND parent) {
  InstallHooks();
  // A window shown later must not cover those of higher levels, also when it is raised to be
  // made active as it shows.
  g_signal_connect_after(w.toplevel, "map-event", G_CALLBACK(OnMapped), nullptr);
  if (parent) WINLAYER_Internal_ChangeOwner(w.handle, parent);
}

void WinLayerDestroyOwned(HWND content) {
  for (HWND owned : WINLAYER_Internal_OwnedWindows(content)) DestroyWindow(owned);
  WINLAYER_Internal_ForgetOwner(content);
  WINLAYER_Internal_ForgetLevel(content);
}
