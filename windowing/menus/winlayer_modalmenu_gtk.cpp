// The default modal-window menu stands in while a chooser runs.
#include "windowing/menus/winlayer_modalmenu_gtk.h"

#include "windowing/menus/winlayer_menu.h"
#include "windowing/menus/winlayer_menu_gtk.h"
#include "windowing/menus/winlayer_menurecord.h"
#include "windowing/windows/winlayer_gtk_internal.h"

namespace {

// Null when the active window is not one of the layer's toplevels or is already being destroyed.
HWND ActiveContentView() {
  for (const auto& r : WINLAYER_Windows().All()) {
    auto w = WinLayerFindGtk(r->handle);
    if (w && w->isTopLevel && w->toplevel && !w->destroyState &&
        gtk_window_is_active(GTK_WINDOW(w->toplevel))) {
      return w->handle;
    }
  }
  return nullptr;
}

}  // namespace

// Without a default modal-window menu copy_ stays null, which tells the destructor that nothing
// was changed.
WinLayerModalMenuScope::WinLayerModalMenuScope() {
  HMENU modal = WINLAYER_GetDefaultModalWindowMenu();
  if (!modal) return;
  before_ = WINLAYER_GetCurrentMenu();
  WINLAYER_Internal_RetainMenu(before_);
  copy_ = WINLAYER_DuplicateMenu(modal);
  WINLAYER_SetCurrentMenu(copy_);
}

WinLayerModalMenuScope::~WinLayerModalMenuScope() {
  if (!copy_) return;
  // A menu that something else made current meanwhile is left in place.
  if (WINLAYER_GetCurrentMenu() == copy_) {
    if (const HWND active = ActiveContentView()) WinLayerMenuWindowActivated(active);
  }
  // Still the copy when no window was active or its activation did not change the menu; it must be
  // replaced before it is destroyed below.
  if (WINLAYER_GetCurrentMenu() == copy_) {
    HMENU back = WINLAYER_GetDefaultWindowMenu();
    WINLAYER_SetCurrentMenu(back ? back : before_);
  }
  WINLAYER_Internal_ReleaseMenu(before_);
  DestroyMenu(copy_);
}
