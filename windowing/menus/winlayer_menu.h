#pragma once
// Win32-style menus: an HMENU is a counted record of items that the toolkit half turns into
// menu widgets when it shows them, so every function here works without a display. A chosen
// item becomes WM_COMMAND (its tag) to the menu's destination window, or APPMSG_COMMAND to the
// application procedure when the menu has none. Main thread only.

#include <cstdint>

#include "windowing/system/winlayer_types.h"

struct WINLAYER_MenuResourceIndex {
  INT_PTR resid;
  void (*createFunc)(HMENU);
  WINLAYER_MenuResourceIndex* _next;
};

// Filled by static initialisation of the program's resource files.
extern WINLAYER_MenuResourceIndex* WINLAYER_curmodule_menuresource_head;

// One record of a menu list: a null text is a separator, "/.BO^O:" + title opens a popup and
// "EN%%%^:" closes it; flags not 0 make the item grayed.
struct WINLAYER_MenuListItem {
  const char* text;
  uint16_t id;
  uint16_t flags;
};
static_assert(sizeof(WINLAYER_MenuListItem) == 16);

HMENU CreatePopupMenu();
HMENU CreatePopupMenuEx(const char* title);
void DestroyMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemCount(HMENU menu);
int GetMenuItemID(HMENU menu, int pos);
bool GetMenuItemInfo(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info);
bool SetMenuItemInfo(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info);
void InsertMenuItem(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info);
void WINLAYER_InsertMenu(HMENU menu, int pos, unsigned flags, UINT_PTR idOrSubmenu,
                         const char* text);
void WINLAYER_Menu_AddMenuItem(HMENU menu, const char* text, int id, unsigned flags);
int AddMenuItem(HMENU menu, int pos, const char* text, int id);
bool DeleteMenu(HMENU menu, int idOrPos, int flags);
bool SetMenuItemText(HMENU menu, int idOrPos, int flags, const char* text);
bool EnableMenuItem(HMENU menu, int idOrPos, int flags);
bool CheckMenuItem(HMENU menu, int idOrPos, int flags);
bool SetMenuItemModifier(HMENU menu, int idOrPos, int flags, int code, unsigned modifiers);
HMENU WINLAYER_LoadMenu(WINLAYER_MenuResourceIndex* head, const char* resid);
int WINLAYER_GenerateMenuFromList(HMENU menu, const void* list, int count);
HMENU WINLAYER_DuplicateMenu(HMENU menu);

// The window's menu; SetMenu shows it as the window's menu bar (0 for a handle that cannot
// hold one, or once the layer is terminating).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
void DrawMenuBar(HWND hwnd);

// The application's main menu: the menu whose key equivalents the keyboard reaches.
HMENU WINLAYER_GetCurrentMenu();
void WINLAYER_SetCurrentMenu(HMENU menu);
HMENU WINLAYER_GetDefaultWindowMenu();
void WINLAYER_SetDefaultWindowMenu(HMENU menu);
HMENU WINLAYER_GetDefaultModalWindowMenu();
void WINLAYER_SetDefaultModalWindowMenu(HMENU menu);

// The desktop keeps its own panels: nothing to hide, so always false.
bool WINLAYER_SetAppAutoHideMenuAndDock(int mode);

// Items with a tag, here and in every submenu, send their commands to destination (null: to
// the application procedure).
void WINLAYER_SetMenuDestination(HMENU menu, HWND destination);

// Matches a key press (a GdkEventKey) against the current menu's enabled items and runs the
// item found; TRUE when one was. Keys reach it only when the focused view left them alone; a
// view that sees keys first (a web view's key hook) may hand them here itself.
BOOL WINLAYER_MenuKeyEquivalent(const void* keyEvent);

int TrackPopupMenu(HMENU menu, int flags, int x, int y, int reserved, HWND hwnd, const RECT* r);

// ---- shared with the toolkit half and tests --------------------------------------------------

// A read-only view of one item, for the toolkit half that builds widgets from it.
struct WinLayerMenuItemView {
  const char* title;
  int tag;
  bool separator;
  bool enabled;
  bool checked;
  uint16_t key;  // key equivalent character, 0 for none
  UINT keyModifiers;
  HMENU submenu;
};
bool WINLAYER_Internal_MenuItemAt(HMENU menu, int pos, WinLayerMenuItemView* out);
// True while the handle is a live menu.
bool WINLAYER_Internal_IsMenu(HMENU menu);
void WINLAYER_Internal_RetainMenu(HMENU menu);

// The enabled item, in menu or its submenus (depth first), whose key equivalent is key with
// these WINLAYER_KEYMOD_* modifiers; its menu and tag go to the out-parameters. A letter's
// Shift is carried by its case; other characters already carry Shift, so it is not compared.
bool WINLAYER_Internal_FindKeyEquivalent(HMENU menu, uint16_t key, UINT modifiers, HMENU* itemMenu,
                                         int* tag);

// The bar a window shows before the program sets one: "Stompforge" with About, Audio
// Settings... (Ctrl+,) and Quit (Ctrl+Q). A new reference each call.
HMENU WINLAYER_Internal_MakeDefaultMenuBar();

// Called by SetMenu and when a window's menu goes, so the toolkit half can rebuild its bar.
void WINLAYER_Internal_SetMenuBarHook(void (*hook)(HWND hwnd));
// The menu of window's content view, else (unless exact) of its owner, its owner's owner and
// so on: the menu an owned window without one of its own makes current.
HMENU WINLAYER_Internal_EffectiveMenu(HWND window, bool exact);
// A destroyed window lets its menu go (the main menu becomes none unless terminating).
void WINLAYER_Internal_DropWindowMenu(HWND hwnd);
