/*
 * Holds menus as trees of item records and offers Win32-style calls to build, query, change and
 * search them. Most calls that address an item go through one lookup by position or id, and most
 * insertions end in InsertMenuItem, which turns the text into a title and key equivalent. A menu
 * is reference counted and listed in a set of live handles until its last release, which also
 * gives up its submenus. Items carry the window they report to: WINLAYER_SetMenuDestination writes
 * it through the tree, and items inserted later copy it from a neighbour.
 */
#include "windowing/menus/winlayer_menu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "windowing/menus/winlayer_menurecord.h"
#include "windowing/menus/winlayer_menutext.h"
#include "windowing/system/winlayer_textcut.h"

WINLAYER_MenuResourceIndex* WINLAYER_curmodule_menuresource_head = nullptr;

namespace {

// Includes the NUL, so a title holds at most 1023 bytes.
constexpr int kTitleBytes = 1024;
// Travels in fMask or in the flags argument. InsertMenuItem then does not read a key from the text
// at all; SetMenuItemText still reads one, but keeps the old key when the text has none.
constexpr UINT kSkipAccelerator = 0x40000000;

// Handles enter in CreatePopupMenu and leave at the last release. This lets IsMenu judge a stale
// pointer by its address without reading through it.
std::unordered_set<HMENU>& LiveMenus() {
  static auto* live = new std::unordered_set<HMENU>;  // never destroyed: late calls at exit
  return *live;
}

std::string FilteredTitle(const char* text, uint16_t* key, UINT* modifiers) {
  char buf[kTitleBytes];
  __filtnametobuf(buf, text, sizeof buf, key, modifiers);
  return buf;
}

// Title and, when parse is set, the key equivalent from an item text; a text without one
// clears the item's unless keepKey is set.
void ApplyText(WinLayerMenuItem& item, const char* text, bool parse, bool keepKey) {
  // Without parse both pointers are null and key stays 0, so keepKey alone decides whether the old
  // key survives.
  uint16_t key = 0;
  UINT modifiers = 0;
  item.title = FilteredTitle(text, parse ? &key : nullptr, parse ? &modifiers : nullptr);
  if (key) {
    item.key = key;
    item.keyModifiers = modifiers;
  } else if (!keepKey) {
    item.key = 0;
    item.keyModifiers = 0;
  }
}

uint16_t KeyOfCode(int code, unsigned flags) {
  // A letter carries Shift in its case: 'S' with FSHIFT stays 'S', without it becomes 's' (83 + 32
  // = 115).
  if (code >= 'A' && code <= 'Z') return static_cast<uint16_t>((flags & FSHIFT) ? code : code + 32);
  if (code == 32 || (code >= '0' && code <= '9')) return static_cast<uint16_t>(code);
  // Must come before the tables below, since the codes overlap: 37 is '%' as a character but the
  // left arrow with FVIRTKEY, and 112 is 'p' or F1.
  if (code > 32 && code < 127 && !(flags & FVIRTKEY)) return static_cast<uint16_t>(code);
  // F1 to F24 lie in one run: 115 gives WINLAYER_KEY_F1 + 3, which is F4.
  if (code >= 112 && code <= 135) return static_cast<uint16_t>(WINLAYER_KEY_F1 + code - 112);
  switch (code) {
    case 8:
    case 9:
    case 13:
    case 27:
      return static_cast<uint16_t>(code);
    case 33:
      return WINLAYER_KEY_PAGEUP;
    case 34:
      return WINLAYER_KEY_PAGEDOWN;
    case 35:
      return WINLAYER_KEY_END;
    case 36:
      return WINLAYER_KEY_HOME;
    case 37:
      return WINLAYER_KEY_LEFT;
    case 38:
      return WINLAYER_KEY_UP;
    case 39:
      return WINLAYER_KEY_RIGHT;
    case 40:
      return WINLAYER_KEY_DOWN;
    case 45:
      return WINLAYER_KEY_INSERT;
    case 46:
      return 127;
    case 109:
      return '-';
    default:
      // 0 stands for no key, and SetMenuItemModifier then drops the modifiers too.
      return 0;
  }
}

// Gives the item at index the target of the first other item that has one, so an item added after
// WINLAYER_SetMenuDestination reports to the same window. If no examined item has a target,
// nothing changes.
void CopyTargetOfOthers(HMENU menu, size_t index) {
  const auto& items = menu->items;
  const size_t n = items.size();
  // From 15 items on, only the first 6 and last 5 are examined: with 20 items, positions 0 to 5
  // and 15 to 19. The count already includes the new item.
  for (size_t i = 0; i < n; ++i) {
    // Long menus look only at their ends.
    if (n >= 15 && i >= 6 && i + 5 < n) continue;
    if (i == index || !items[i].hasTarget) continue;
    menu->items[index].target = items[i].target;
    menu->items[index].hasTarget = true;
    return;
  }
}

HMENU Copy(HMENU menu) {
  HMENU copy = CreatePopupMenu();
  copy->title = menu->title;
  copy->destination = menu->destination;
  // The copied items still point at the original submenus; the loop below replaces each with a
  // copy of its own, so the two trees share no menu.
  copy->items = menu->items;
  for (auto& item : copy->items) {
    if (item.submenu) item.submenu = Copy(item.submenu);
  }
  return copy;
}

bool FindKey(HMENU menu, uint16_t key, UINT modifiers, HMENU* itemMenu, int* tag) {
  // Shift is in a printable character already; special keys compare it.
  const bool compareShift = key >= 0xF700 || key < 32 || key == 127;
  // For a printable key the Shift bit is left out on both sides, because 'A' against 'a' already
  // tells them apart.
  const UINT mask = compareShift ? ~0u : ~static_cast<UINT>(WINLAYER_KEYMOD_SHIFT);
  for (const auto& item : menu->items) {
    // A disabled item also hides its whole submenu from the search.
    if (!item.enabled || item.separator) continue;
    // An item with a submenu is searched through but never matches by its own key.
    if (item.submenu) {
      if (FindKey(item.submenu, key, modifiers, itemMenu, tag)) return true;
      continue;
    }
    if (item.key && item.key == key && (item.keyModifiers & mask) == (modifiers & mask)) {
      *itemMenu = menu;
      *tag = item.tag;
      return true;
    }
  }
  return false;
}

}  // namespace

// By position only the menu's own items count. By id these are tried first and the submenus then
// depth first, so an id in the menu itself wins over the same id further down. The result holds an
// index, so inserting or erasing items in that menu makes it stale.
WinLayerMenuItemRef WINLAYER_Internal_FindMenuItem(HMENU menu, int idOrPos, bool byPosition) {
  if (!menu) return {};
  if (byPosition) {
    if (idOrPos < 0 || idOrPos >= static_cast<int>(menu->items.size())) return {};
    return {menu, static_cast<size_t>(idOrPos)};
  }
  for (size_t i = 0; i < menu->items.size(); ++i) {
    if (menu->items[i].tag == idOrPos) return {menu, i};
  }
  for (const auto& item : menu->items) {
    if (!item.submenu) continue;
    if (auto found = WINLAYER_Internal_FindMenuItem(item.submenu, idOrPos, false)) return found;
  }
  return {};
}

bool WINLAYER_Internal_IsMenu(HMENU menu) {
  return menu && LiveMenus().count(menu) != 0;
}

void WINLAYER_Internal_RetainMenu(HMENU menu) {
  if (menu) ++menu->refs;
}

void WINLAYER_Internal_ReleaseMenu(HMENU menu) {
  // Only the last holder goes past this line. Submenus are released while the item list still
  // exists; items without one pass null, which returns here.
  if (!menu || --menu->refs > 0) return;
  for (auto& item : menu->items) WINLAYER_Internal_ReleaseMenu(item.submenu);
  LiveMenus().erase(menu);
  delete menu;
}

HMENU CreatePopupMenu() {
  HMENU menu = new HMENU__;
  LiveMenus().insert(menu);
  return menu;
}

HMENU CreatePopupMenuEx(const char* title) {
  HMENU menu = CreatePopupMenu();
  if (title) menu->title = FilteredTitle(title, nullptr, nullptr);
  return menu;
}

void DestroyMenu(HMENU menu) {
  if (!menu) return;
  // Done before the release because another holder may keep the menu alive; its items then no
  // longer point at the window.
  WINLAYER_SetMenuDestination(menu, nullptr);
  WINLAYER_Internal_ReleaseMenu(menu);
}

HMENU GetSubMenu(HMENU menu, int pos) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, pos, true);
  return ref ? ref.item().submenu : nullptr;
}

int GetMenuItemCount(HMENU menu) {
  return menu ? static_cast<int>(menu->items.size()) : 0;
}

int GetMenuItemID(HMENU menu, int pos) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, pos, true);
  if (!ref) return 0;
  // -1 marks a submenu. 0 can mean a bad position or an item whose id is 0.
  return ref.item().submenu ? -1 : ref.item().tag;
}

bool GetMenuItemInfo(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, byPosition);
  if (!ref || !info) return false;
  const WinLayerMenuItem& item = ref.item();
  if (info->fMask & MIIM_TYPE) {
    info->fType = item.separator ? MFT_SEPARATOR : MFT_STRING;
    // cch is the size of the caller's buffer and bounds the copy. A separator leaves the buffer
    // alone.
    if (!item.separator && info->dwTypeData && info->cch > 0) {
      WINLAYER_CopyTextBounded(info->dwTypeData, static_cast<size_t>(info->cch),
                               item.title.c_str());
    }
  }
  if (info->fMask & MIIM_DATA) info->dwItemData = item.hasData ? item.data : 0;
  // A checked and disabled item gives 8 | 3 = 11; an enabled, unchecked one gives 0.
  if (info->fMask & MIIM_STATE) info->fState = (item.checked ? 8 : 0) | (item.enabled ? 0 : 3);
  if (info->fMask & MIIM_ID) info->wID = static_cast<UINT>(item.tag);
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item.submenu;
  return true;
}

bool SetMenuItemInfo(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, byPosition);
  if (!ref || !info) return false;
  WinLayerMenuItem& item = ref.item();
  if ((info->fMask & MIIM_TYPE) && (info->fType & ~0x200u) == MFT_STRING && info->dwTypeData) {
    // Addressed by the position just found, which avoids a second search by id. The skip bit is
    // passed on, so an existing key can outlive the new text.
    SetMenuItemText(ref.menu, static_cast<int>(ref.index),
                    MF_BYPOSITION | (info->fMask & kSkipAccelerator), info->dwTypeData);
  }
  if (info->fMask & MIIM_SUBMENU) {
    // Comes after the text step, so a newly attached submenu takes the new title.
    if (info->hSubMenu && info->hSubMenu != item.submenu) {
      info->hSubMenu->title = item.title;
      item.submenu = info->hSubMenu;  // the previous one stays alive for its other holders
    } else if (!info->hSubMenu) {
      item.submenu = nullptr;
    }
  }
  if (info->fMask & MIIM_STATE) {
    item.checked = (info->fState & 8) != 0;
    item.enabled = (info->fState & 3) == 0;
  }
  // From here on the item is found only under the new id; the earlier steps no longer need the old
  // one.
  if (info->fMask & MIIM_ID) item.tag = static_cast<int>(info->wID);
  if (info->fMask & MIIM_DATA) {
    item.data = info->dwItemData;
    item.hasData = true;
  }
  return true;
}

void InsertMenuItem(HMENU menu, int idOrPos, bool byPosition, MENUITEMINFO* info) {
  if (!menu || !info) return;
  auto& items = menu->items;
  // Appending is the fallback for a position out of range or an id that is not found. Unlike the
  // other calls, an id is looked up in this menu only, not in its submenus.
  size_t index = items.size();
  if (byPosition) {
    if (idOrPos >= 0 && idOrPos < static_cast<int>(items.size()))
      index = static_cast<size_t>(idOrPos);
  } else {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].tag == idOrPos) {
        index = i;
        break;
      }
    }
  }
  WinLayerMenuItem item;
  const UINT type = info->fType & ~0x200u;
  if (type == MFT_STRING) {
    const bool skip = (info->fMask & kSkipAccelerator) != 0;
    // A missing text shows as "(null)" rather than as an empty item.
    ApplyText(item, info->dwTypeData ? info->dwTypeData : "(null)", !skip, skip);
  } else if (type == MFT_BITMAP) {
    item.title = info->dwTypeData ? "" : "(no image)";
  } else {
    // Any type other than string or bitmap becomes a separator.
    item.separator = true;
  }
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu) {
    if (type == MFT_STRING) info->hSubMenu->title = item.title;
    // The menu is stored without a retain: the item takes over the caller's hold, which DeleteMenu
    // or the release of the parent gives up.
    item.submenu = info->hSubMenu;
  }
  if (info->fMask & MIIM_STATE) {
    item.enabled = (info->fState & 3) == 0;
    item.checked = (info->fState & 8) != 0;
  }
  if (info->fMask & MIIM_DATA) {
    item.data = info->dwItemData;
    item.hasData = true;
  }
  if (info->fMask & MIIM_ID) item.tag = static_cast<int>(info->wID);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  // Needs the item in place, since index refers to its position after the insertion.
  CopyTargetOfOthers(menu, index);
}

void WINLAYER_InsertMenu(HMENU menu, int pos, unsigned flags, UINT_PTR idOrSubmenu,
                         const char* text) {
  MENUITEMINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE;
  mi.fType = MFT_STRING;
  // MF_BYPOSITION says how pos is read and is no item state, so it is removed here and used in the
  // final call.
  mi.fState = flags & ~static_cast<unsigned>(MF_BYPOSITION);
  mi.wID = static_cast<UINT>(idOrSubmenu);
  mi.dwTypeData = const_cast<char*>(text);
  // With MF_POPUP the argument is a menu handle, so the id is set to 0 instead of a cut-off
  // pointer.
  if (flags & MF_POPUP) {
    mi.hSubMenu = reinterpret_cast<HMENU>(idOrSubmenu);
    mi.wID = 0;
    mi.fMask |= MIIM_SUBMENU;
    mi.fState &= ~0x410u;
  }
  if (flags & MF_SEPARATOR) {
    // Replaces the whole mask: for a separator the id, the state and even a submenu are ignored.
    mi.fMask = MIIM_TYPE;
    mi.fType = MFT_SEPARATOR;
    mi.fState &= ~0xC00u;
  } else if (flags & MF_BITMAP) {
    mi.fType = MFT_BITMAP;
    mi.fState &= ~4u;
  }
  InsertMenuItem(menu, pos, (flags & MF_BYPOSITION) != 0, &mi);
}

void WINLAYER_Menu_AddMenuItem(HMENU menu, const char* text, int id, unsigned flags) {
  if (!menu) return;
  MENUITEMINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE;
  mi.fType = text ? MFT_STRING : MFT_SEPARATOR;
  // Any nonzero flags value greys the item, whichever bits are set.
  mi.fState = flags ? MFS_GRAYED : 0u;
  mi.wID = static_cast<UINT>(id);
  mi.dwTypeData = const_cast<char*>(text);
  // The count is one past the last position, which InsertMenuItem takes as the end.
  InsertMenuItem(menu, GetMenuItemCount(menu), true, &mi);
}

int AddMenuItem(HMENU menu, int pos, const char* text, int id) {
  if (!menu) return -1;
  WinLayerMenuItem item;
  // The text is stored as given: no key is read from it and no target is copied from other items,
  // unlike InsertMenuItem.
  item.title = text ? text : "";
  item.tag = id;
  auto& items = menu->items;
  const size_t index =
      pos >= 0 && pos < static_cast<int>(items.size()) ? static_cast<size_t>(pos) : items.size();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return 0;
}

bool DeleteMenu(HMENU menu, int idOrPos, int flags) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, (flags & MF_BYPOSITION) != 0);
  if (!ref) return false;
  // Saved first, because erasing the item destroys the record that ref points to.
  HMENU submenu = ref.item().submenu;
  ref.menu->items.erase(ref.menu->items.begin() + static_cast<std::ptrdiff_t>(ref.index));
  if (submenu) {
    // Another holder may keep the submenu alive, so its items are detached from the window before
    // this hold is dropped.
    WINLAYER_SetMenuDestination(submenu, nullptr);
    WINLAYER_Internal_ReleaseMenu(submenu);
  }
  return true;
}

bool SetMenuItemText(HMENU menu, int idOrPos, int flags, const char* text) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, (flags & MF_BYPOSITION) != 0);
  if (!ref) return false;
  WinLayerMenuItem& item = ref.item();
  ApplyText(item, text ? text : "", true, (static_cast<UINT>(flags) & kSkipAccelerator) != 0);
  // A submenu carries the title of the item that opens it, so both change together.
  if (item.submenu) item.submenu->title = item.title;
  return true;
}

bool EnableMenuItem(HMENU menu, int idOrPos, int flags) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, (flags & MF_BYPOSITION) != 0);
  if (!ref) return false;
  ref.item().enabled = (flags & MF_GRAYED) == 0;
  return true;
}

bool CheckMenuItem(HMENU menu, int idOrPos, int flags) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, (flags & MF_BYPOSITION) != 0);
  if (!ref) return false;
  ref.item().checked = (flags & MF_CHECKED) != 0;
  return true;
}

bool SetMenuItemModifier(HMENU menu, int idOrPos, int flags, int code, unsigned modifiers) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, idOrPos, (flags & MF_BYPOSITION) != 0);
  if (!ref) return false;
  WinLayerMenuItem& item = ref.item();
  // Control maps to the command modifier and the Windows key to control. For a letter Shift is
  // only in its case: 'S' with FCONTROL and FSHIFT gives the key 'S' with command alone.
  item.key = KeyOfCode(code, modifiers);
  UINT mask = 0;
  if (modifiers & FLWIN) mask |= WINLAYER_KEYMOD_CONTROL;
  if (modifiers & FCONTROL) mask |= WINLAYER_KEYMOD_COMMAND;
  if (modifiers & FALT) mask |= WINLAYER_KEYMOD_OPTION;
  if ((modifiers & FSHIFT) && !(code >= 'A' && code <= 'Z')) mask |= WINLAYER_KEYMOD_SHIFT;
  item.keyModifiers = item.key ? mask : 0;
  return true;
}

HMENU WINLAYER_LoadMenu(WINLAYER_MenuResourceIndex* head, const char* resid) {
  for (auto* r = head; r; r = r->_next) {
    // The resource id is compared as a number; resid is never read as text.
    if (r->resid != reinterpret_cast<INT_PTR>(resid)) continue;
    HMENU menu = CreatePopupMenu();
    // An entry without a function yields an empty menu, while an unknown id yields null.
    if (r->createFunc) r->createFunc(menu);
    return menu;
  }
  return nullptr;
}

// Appends the records to menu until an end marker or the end of the list, calling itself for each
// submenu. The result is the number of records used with the end marker counted, which the outer
// call needs to skip past them.
int WINLAYER_GenerateMenuFromList(HMENU menu, const void* list, int count) {
  if (count < 1) return 1;
  const auto* records = static_cast<const WINLAYER_MenuListItem*>(list);
  int i = 0;
  while (i < count) {
    const WINLAYER_MenuListItem& r = records[i];
    if (r.text && std::strcmp(r.text, "EN%%%^:") == 0) break;
    MENUITEMINFO mi{};
    mi.cbSize = sizeof mi;
    if (r.text && std::strncmp(r.text, "/.BO^O:", 7) == 0) {
      HMENU sub = CreatePopupMenuEx(r.text + 7);
      // For the records submenu, item, end, item, the inner call sees 3, stops at the end marker
      // with i = 1 and returns 2. The outer index then moves from 0 by 2 + 1 to 3, the item after
      // the submenu.
      const int used = WINLAYER_GenerateMenuFromList(sub, records + i + 1, count - i - 1);
      mi.fMask = MIIM_STATE | MIIM_TYPE | MIIM_SUBMENU;
      mi.fType = MFT_STRING;
      mi.dwTypeData = const_cast<char*>(r.text + 7);
      mi.hSubMenu = sub;
      InsertMenuItem(menu, GetMenuItemCount(menu), true, &mi);
      i += used + 1;
      continue;
    }
    mi.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE;
    if (!r.text) {
      // A record without text is a separator, with -1 as its id.
      mi.wID = static_cast<UINT>(-1);
      mi.fType = MFT_SEPARATOR;
    } else {
      mi.wID = r.id;
      mi.fType = MFT_STRING;
      mi.fState = r.flags ? MFS_GRAYED : 0u;
      mi.dwTypeData = const_cast<char*>(r.text);
    }
    InsertMenuItem(menu, GetMenuItemCount(menu), true, &mi);
    ++i;
  }
  return i + 1;
}

HMENU WINLAYER_DuplicateMenu(HMENU menu) {
  return menu ? Copy(menu) : nullptr;
}

void WINLAYER_SetMenuDestination(HMENU menu, HWND destination) {
  if (!menu) return;
  menu->destination = destination;
  for (auto& item : menu->items) {
    // Comes before the tag test, so an item with id 0 still passes the destination down to its
    // submenu although its own target is left alone.
    if (item.submenu) WINLAYER_SetMenuDestination(item.submenu, destination);
    if (item.tag == 0) continue;
    item.target = destination;
    item.hasTarget = destination != nullptr;
  }
}

bool WINLAYER_Internal_MenuItemAt(HMENU menu, int pos, WinLayerMenuItemView* out) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, pos, true);
  if (!ref || !out) return false;
  const WinLayerMenuItem& item = ref.item();
  *out = {item.title.c_str(), item.tag, item.separator,    item.enabled,
          item.checked,       item.key, item.keyModifiers, item.submenu};
  return true;
}

bool WINLAYER_Internal_MenuItemTarget(HMENU menu, int tag, HWND* target) {
  auto ref = WINLAYER_Internal_FindMenuItem(menu, tag, false);
  // Id 0 never has a target to report. A found item without one returns true with a null target,
  // so the caller can tell the two cases apart.
  if (!ref || tag == 0) return false;
  *target = ref.item().hasTarget ? ref.item().target : nullptr;
  return true;
}

bool WINLAYER_Internal_FindKeyEquivalent(HMENU menu, uint16_t key, UINT modifiers, HMENU* itemMenu,
                                         int* tag) {
  // Key 0 is refused here because it marks items without a key equivalent.
  return menu && key && FindKey(menu, key, modifiers, itemMenu, tag);
}

HMENU WINLAYER_Internal_MakeDefaultMenuBar() {
  HMENU app = CreatePopupMenuEx("Stompforge");
  // Ids and texts go through InsertMenuItem, so a key found in a text becomes the item's key
  // equivalent.
  WINLAYER_Menu_AddMenuItem(app, "&About", 40005, 0);
  WINLAYER_Menu_AddMenuItem(app, "&Audio Settings\xE2\x80\xA6\tCtrl+,", 40006, 0);
  WINLAYER_Menu_AddMenuItem(app, "&Quit\tCtrl+Q", 40007, 0);
  HMENU bar = CreatePopupMenu();
  // The bar takes over the hold on app, so releasing the bar releases it too.
  WINLAYER_InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(app),
                      "Stompforge");
  return bar;
}
