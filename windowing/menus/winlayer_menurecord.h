#pragma once
// The records behind HMENU, shared by the menu files of the layer only. Main thread only.

#include <cstddef>
#include <string>
#include <vector>

#include "windowing/system/winlayer_types.h"

struct WinLayerMenuItem {
  std::string title;
  int tag = 0;
  ULONG_PTR data = 0;
  bool hasData = false;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  uint16_t key = 0;  // key equivalent character, 0 for none
  UINT keyModifiers = 0;
  HMENU submenu = nullptr;  // one reference held
  HWND target = nullptr;    // where the command goes; without one, the application procedure
  bool hasTarget = false;
};

struct HMENU__ {
  int refs = 1;
  std::string title;
  std::vector<WinLayerMenuItem> items;
  HWND destination = nullptr;
};

struct WinLayerMenuItemRef {
  HMENU menu = nullptr;
  size_t index = 0;
  explicit operator bool() const { return menu != nullptr; }
  WinLayerMenuItem& item() const { return menu->items[index]; }
};

// By position in this menu, or by tag here first and then through the submenus, depth first.
WinLayerMenuItemRef WINLAYER_Internal_FindMenuItem(HMENU menu, int idOrPos, bool byPosition);
void WINLAYER_Internal_ReleaseMenu(HMENU menu);
// Where an item's command goes: false when no item has the tag (or it is 0); *target null means
// the application procedure.
bool WINLAYER_Internal_MenuItemTarget(HMENU menu, int tag, HWND* target);
