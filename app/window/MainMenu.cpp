/*
 * Keeps the program's menu as one flat list and makes the main window's bar from it. Loading
 * IDR_MENU1 runs the record's creator, which generates the popups; the bar is a copy of the
 * application menu with those popups put in behind its first item and then trimmed. The trimming
 * goes by position, so its steps must keep their order.
 */
#include "app/window/MainMenu.h"

#include <initializer_list>

namespace plugin {
namespace {

void CreateMainMenu(HMENU menu) {
  WINLAYER_GenerateMenuFromList(menu, kMainMenuItems, kMainMenuItemCount);
}

}  // namespace

// The header's count of 16 must match: one entry too many does not compile, one too few leaves a
// zeroed entry that is still passed on.
const WINLAYER_MenuListItem kMainMenuItems[kMainMenuItemCount] = {
    {"/.BO^O:&File", 0, 0},
    {"&Audio Settings...\tCtrl+,", ID_AUDIO_SETTINGS, 0},
    {"&Quit", ID_QUIT, 0},
    {"EN%%%^:", 0, 0},
    {"/.BO^O:&Debug", 0, 0},
    {"&Live Edit Mode\tCtrl+E", ID_LIVE_EDIT, 0},
    {"&Show Control Bounds\tCtrl+B", ID_SHOW_CONTROL_BOUNDS, 0},
    {"&Show Drawn Area\tCtrl+D", ID_SHOW_DRAWN_AREA, 0},
    {"&Show FPS\tCtrl+F", ID_SHOW_FPS, 0},
    {nullptr, 65535, 0},
    {"&Save Screenshot\tCtrl+Shift+S", ID_SAVE_SCREENSHOT, 0},
    {"EN%%%^:", 0, 0},
    {"/.BO^O:&Help", 0, 0},
    {"&About", ID_ABOUT, 0},
    {"&Read Manual", ID_READ_MANUAL, 0},
    {"EN%%%^:", 0, 0},
};

WINLAYER_MenuResourceIndex gMainMenuResource = {IDR_MENU1, CreateMainMenu, nullptr};

HMENU BuildMainMenuBar(HMENU applicationMenu, WINLAYER_MenuResourceIndex* head) {
  HMENU bar = applicationMenu ? WINLAYER_DuplicateMenu(applicationMenu) : nullptr;
  if (!bar) return nullptr;
  HMENU loaded = WINLAYER_LoadMenu(head, reinterpret_cast<const char*>(IDR_MENU1));
  // Without the resource the plain copy still serves as the bar.
  if (!loaded) return bar;
  // Every popup but the last: Help is not taken.
  for (int p = 0; p < GetMenuItemCount(loaded) - 1; ++p) {
    if (!GetSubMenu(loaded, p)) continue;
    char text[1024] = {};
    MENUITEMINFO mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_TYPE;
    mi.dwTypeData = text;
    mi.cch = sizeof text;
    GetMenuItemInfo(loaded, p, true, &mi);
    MENUITEMINFO ins{};
    ins.cbSize = sizeof ins;
    ins.fMask = MIIM_TYPE | MIIM_STATE | MIIM_SUBMENU;
    ins.fType = MFT_STRING;
    ins.dwTypeData = text;
    // Duplicated because destroying the loaded menu below takes its submenus with it.
    ins.hSubMenu = WINLAYER_DuplicateMenu(GetSubMenu(loaded, p));
    // Position 0 stays the application menu's, so File (0) lands at 1 and Debug (1) at 2.
    InsertMenuItem(bar, p + 1, true, &ins);
  }
  DestroyMenu(loaded);
  // File's commands are on the application menu already.
  DeleteMenu(bar, 1, MF_BYPOSITION);
  SetMenuItemModifier(bar, ID_SAVE_SCREENSHOT, MF_BYCOMMAND, 'S', FCONTROL | FSHIFT);
  // With File deleted, Debug has moved from 2 to 1.
  HMENU debug = GetSubMenu(bar, 1);
  if (debug) {
    for (int id : {ID_LIVE_EDIT, ID_SHOW_CONTROL_BOUNDS, ID_SHOW_DRAWN_AREA, ID_SHOW_FPS})
      DeleteMenu(debug, id, MF_BYCOMMAND);
    while (GetMenuItemCount(debug) > 0 &&
           GetMenuItemID(debug, GetMenuItemCount(debug) - 1) == 0) {
      DeleteMenu(debug, GetMenuItemCount(debug) - 1, MF_BYPOSITION);
    }
    if (GetMenuItemCount(debug) == 0) DeleteMenu(bar, 1, MF_BYPOSITION);
  }
  return bar;
}

}  // namespace plugin
