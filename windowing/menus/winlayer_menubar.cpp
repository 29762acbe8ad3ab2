/*
 * Remembers which menu belongs to which window and which one is current, together with two
 * defaults, and owns one counted reference for each. SetMenu updates the table, points the menu's
 * commands at the window and then calls the hook that redraws the bar;
 * WINLAYER_Internal_DropWindowMenu undoes this for a destroyed window. Other code reads the result
 * through GetMenu and the owner walk.
 */
#include <unordered_map>

#include "windowing/menus/winlayer_menu.h"
#include "windowing/menus/winlayer_menurecord.h"
#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_window.h"

namespace {

struct MenuState {
  std::unordered_map<HWND, HMENU> windowMenus;  // each holds one reference
  HMENU current = nullptr;
  HMENU defaultMenu = nullptr;
  HMENU defaultModalMenu = nullptr;
  void (*barHook)(HWND) = nullptr;
};

MenuState& State() {
  static auto* state = new MenuState;  // never destroyed: late calls at exit
  return *state;
}

// Keeps one reference in slot, giving back the one it held.
void Hold(HMENU& slot, HMENU menu) {
  if (slot == menu) return;
  // The new menu is retained before the old one is released, since the old one may hold the last
  // other reference to it, as a submenu.
  WINLAYER_Internal_RetainMenu(menu);
  HMENU old = slot;
  slot = menu;
  WINLAYER_Internal_ReleaseMenu(old);
}

}  // namespace

BOOL SetMenu(HWND hwnd, HMENU menu) {
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w || w->isNative || w->destroyState || g_winlayer_terminating) return FALSE;
  auto& slot = State().windowMenus[hwnd];
  if (slot != menu) {
    // The old menu must lose its destination before Hold releases it, as that may free it.
    WINLAYER_SetMenuDestination(slot, nullptr);
    Hold(slot, menu);
  }
  WINLAYER_SetMenuDestination(menu, hwnd);
  // A null menu leaves no entry behind; slot refers into that entry and must not be used after
  // this.
  if (!menu) State().windowMenus.erase(hwnd);
  // Called last because the hook reads the new menu back through GetMenu.
  if (State().barHook) State().barHook(hwnd);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  auto it = State().windowMenus.find(hwnd);
  return it == State().windowMenus.end() ? nullptr : it->second;
}

void DrawMenuBar(HWND) {}

HMENU WINLAYER_Internal_EffectiveMenu(HWND window, bool exact) {
  // Owner changes refuse cycles, so the walk ends; the first window ends it all the same.
  for (HWND view = window; view;) {
    HMENU menu = GetMenu(view);
    if (menu || exact) return menu;
    view = WINLAYER_Internal_GetOwner(view);
    if (view == window) return nullptr;
  }
  return nullptr;
}

void WINLAYER_Internal_DropWindowMenu(HWND hwnd) {
  auto it = State().windowMenus.find(hwnd);
  if (it == State().windowMenus.end()) return;
  HMENU menu = it->second;
  State().windowMenus.erase(it);
  // The table's reference, released at the end, keeps the menu alive through these steps.
  if (menu == State().current && !g_winlayer_terminating) Hold(State().current, nullptr);
  WINLAYER_SetMenuDestination(menu, nullptr);
  WINLAYER_Internal_ReleaseMenu(menu);
}

HMENU WINLAYER_GetCurrentMenu() {
  return State().current;
}

void WINLAYER_SetCurrentMenu(HMENU menu) {
  // Null is refused too, so only dropping a window's menu empties this slot.
  if (!WINLAYER_Internal_IsMenu(menu) || g_winlayer_terminating) return;
  Hold(State().current, menu);
}

HMENU WINLAYER_GetDefaultWindowMenu() {
  return State().defaultMenu;
}
void WINLAYER_SetDefaultWindowMenu(HMENU menu) {
  Hold(State().defaultMenu, menu);
}
HMENU WINLAYER_GetDefaultModalWindowMenu() {
  return State().defaultModalMenu;
}
void WINLAYER_SetDefaultModalWindowMenu(HMENU menu) {
  Hold(State().defaultModalMenu, menu);
}

bool WINLAYER_SetAppAutoHideMenuAndDock(int) {
  return false;
}

void WINLAYER_Internal_SetMenuBarHook(void (*hook)(HWND)) {
  State().barHook = hook;
}
