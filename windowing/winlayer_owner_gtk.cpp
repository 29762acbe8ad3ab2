// Owned windows on GTK: an owned window is transient for its owner, so it stays above it.
#include "windowing/winlayer_owner_gtk.h"

#include "windowing/winlayer_owner.h"
#include "windowing/winlayer_wnd.h"

std::shared_ptr<WinLayerGtkWindow> WinLayerTopLevelOf(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  while (w && !w->isTopLevel) w = WinLayerFindGtk(w->parent);
  return w && w->toplevel && !w->isNative ? w : nullptr;
}

void WinLayerTakeOwner(WinLayerGtkWindow& w, HWND parent) {
  auto owner = WinLayerTopLevelOf(parent);
  if (!owner || !w.toplevel || !WINLAYER_Internal_SetOwner(w.handle, owner->handle)) return;
  gtk_window_set_transient_for(GTK_WINDOW(w.toplevel), GTK_WINDOW(owner->toplevel));
}

void WinLayerDestroyOwned(HWND content) {
  for (HWND owned : WINLAYER_Internal_OwnedWindows(content)) DestroyWindow(owned);
  WINLAYER_Internal_ForgetOwner(content);
}
