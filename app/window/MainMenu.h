#pragma once
// The program's menu resource IDR_MENU1 and the start-up steps that turn the application menu
// into the main window's bar. Main thread only.

#include "windowing/menus/winlayer_menu.h"

namespace plugin {

enum : int {
  IDD_DIALOG_MAIN = 40001,
  IDR_MENU1 = 40004,
  ID_ABOUT = 40005,
  ID_AUDIO_SETTINGS = 40006,
  ID_QUIT = 40007,
  ID_READ_MANUAL = 40008,
  ID_LIVE_EDIT = 40025,
  ID_SHOW_DRAWN_AREA = 40026,
  ID_SHOW_FPS = 40027,
  ID_SHOW_CONTROL_BOUNDS = 40028,
  ID_SAVE_SCREENSHOT = 40029,
};

inline constexpr int kMainMenuItemCount = 16;
extern const WINLAYER_MenuListItem kMainMenuItems[kMainMenuItemCount];
// The record the program registers; its creator builds the menu from kMainMenuItems.
extern WINLAYER_MenuResourceIndex gMainMenuResource;

// A copy of applicationMenu with File and Debug taken in from IDR_MENU1 (loaded from the list
// at head), File removed again and Debug cut to what the release keeps; null without an
// application menu or when no copy could be made.
HMENU BuildMainMenuBar(HMENU applicationMenu, WINLAYER_MenuResourceIndex* head);

}  // namespace plugin
