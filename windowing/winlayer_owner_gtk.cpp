// Owned windows on GTK: an owned window is transient for its owner, so it stays above it.
#include "windowing/winlayer_owner_gtk.h"

#include "windowing/winlayer_owner.h"
#include "windowing/winlayer_toplevel.h"
#include "windowing/winlayer_wnd.h"

// Climbs the parent links, starting with hwnd itself, to the nearest top-level view. Null when the
// chain runs out first, or when that view is native or has no GTK window.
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
  // An owner that is null or has no GTK window clears the transient link.
  gtk_window_set_transient_for(GTK_WINDOW(w->toplevel),
                               o && o->toplevel ? GTK_WINDOW(o->toplevel) : nullptr);
}

bool AppActive() {
  bool active = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !active; l = l->next)
    active = gtk_window_is_active(GTK_WINDOW(l->data));
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(tops);
  return active;
}

// GTK knows only normal windows and windows kept above them.
void ApplyLevel(HWND window, int level) {
  if (auto w = WinLayerFindGtk(window); w && w->toplevel) {
    // Levels 1 and 3 look the same here, as do 0 and -1.
    gtk_window_set_keep_above(GTK_WINDOW(w->toplevel), level > 0);
  }
}

void InstallHooks() {
  // The initialiser runs once, so later calls leave the hooks alone.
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
  if (parent) WINLAYER_Internal_ChangeOwner(w.handle, parent);
}

void WinLayerDestroyOwned(HWND content) {
  // Runs over a returned copy, so destroying windows can't upset the loop. Must precede
  // ForgetOwner, which would leave the owned windows open without an owner.
  for (HWND owned : WINLAYER_Internal_OwnedWindows(content)) DestroyWindow(owned);
  WINLAYER_Internal_ForgetOwner(content);
  WINLAYER_Internal_ForgetLevel(content);
}
