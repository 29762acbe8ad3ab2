#pragma once
// The host program's menu resource and the start-up steps by which it turns the application
// menu into the main window's bar, written as the host writes them.

#include "windowing/winlayer_menu.h"

namespace host_menu {

inline const WINLAYER_MenuListItem kMenu1[] = {
    {"/.BO^O:&File", 0, 0},
    {"&Audio Settings...\tCtrl+,", 40006, 0},
    {"&Quit", 40007, 0},
    {"EN%%%^:", 0, 0},
    {"/.BO^O:&Debug", 0, 0},
    {"&Live Edit Mode\tCtrl+E", 40025, 0},
    {"&Show Control Bounds\tCtrl+B", 40028, 0},
    {"&Show Drawn Area\tCtrl+D", 40026, 0},
    {"&Show FPS\tCtrl+F", 40027, 0},
    {nullptr, 65535, 0},
    {"&Save Screenshot\tCtrl+Shift+S", 40029, 0},
    {"EN%%%^:", 0, 0},
    {"/.BO^O:&Help", 0, 0},
    {"&About", 40005, 0},
    {"&Read Manual", 40008, 0},
    {"EN%%%^:", 0, 0},
};

inline void CreateMenu1(HMENU menu) {
  WINLAYER_GenerateMenuFromList(menu, kMenu1, 16);
}
inline WINLAYER_MenuResourceIndex gMenu1Resource = {40004, CreateMenu1, nullptr};

// A copy of applicationMenu with File and Debug taken in, File removed again and Debug cut to
// what the release keeps; null without an application menu.
inline HMENU BuildBar(HMENU applicationMenu) {
  HMENU bar = applicationMenu ? WINLAYER_DuplicateMenu(applicationMenu) : nullptr;
  if (!bar) return nullptr;
  HMENU loaded = WINLAYER_LoadMenu(&gMenu1Resource, reinterpret_cast<const char*>(40004));
  for (int p = 0; p < GetMenuItemCount(loaded) - 1; ++p) {
    if (!GetSubMenu(loaded, p)) continue;
    char text[1024];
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
    ins.hSubMenu = WINLAYER_DuplicateMenu(GetSubMenu(loaded, p));
    InsertMenuItem(bar, p + 1, true, &ins);
  }
  DestroyMenu(loaded);
  DeleteMenu(bar, 1, MF_BYPOSITION);
  SetMenuItemModifier(bar, 40029, MF_BYCOMMAND, 'S', FCONTROL | FSHIFT);
  HMENU debug = GetSubMenu(bar, 1);
  for (int id : {40025, 40028, 40026, 40027}) DeleteMenu(debug, id, MF_BYCOMMAND);
  while (GetMenuItemCount(debug) > 0 && GetMenuItemID(debug, GetMenuItemCount(debug) - 1) == 0) {
    DeleteMenu(debug, GetMenuItemCount(debug) - 1, MF_BYPOSITION);
  }
  if (GetMenuItemCount(debug) == 0) DeleteMenu(bar, 1, MF_BYPOSITION);
  return bar;
}

}  // namespace host_menu
