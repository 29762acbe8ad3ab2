/*
 * Exercises menus as plain data, with no window shown: they are built from a resource list or item
 * by item, then looked up, changed, copied and destroyed. Checks read items back by position
 * through WINLAYER_Internal_MenuItemAt, and ItemById adds a recursive search by id on top of it.
 * Item texts and virtual key codes both end up as a key with modifiers, which the key equivalent
 * search later matches against typed keys. Each test destroys the menus it made, and destroying a
 * menu takes its submenus along.
 */
#include "windowing/menus/winlayer_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/window/MainMenu.h"

namespace {

// Ctrl in item texts and FCONTROL map to the command bit, Alt to the option bit and Win to the
// control bit, so kCtl never stands for the Ctrl key below.
constexpr UINT kCmd = WINLAYER_KEYMOD_COMMAND;
constexpr UINT kShift = WINLAYER_KEYMOD_SHIFT;
constexpr UINT kOpt = WINLAYER_KEYMOD_OPTION;
constexpr UINT kCtl = WINLAYER_KEYMOD_CONTROL;

using plugin::gMainMenuResource;
using plugin::kMainMenuItems;

std::string Title(HMENU menu, int pos) {
  WinLayerMenuItemView v{};
  return WINLAYER_Internal_MenuItemAt(menu, pos, &v) ? v.title : "<none>";
}

// Searches depth first in item order. A popup entry is never returned itself, even if its tag
// equals id; only its contents are searched. A null title in the result means that nothing was
// found.
WinLayerMenuItemView ItemById(HMENU menu, int id) {
  // Positions are found through the count; the item view is by position only.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WinLayerMenuItemView v{};
    WINLAYER_Internal_MenuItemAt(menu, i, &v);
    if (v.tag == id && !v.submenu) return v;
    if (v.submenu) {
      WinLayerMenuItemView inner = ItemById(v.submenu, id);
      if (inner.title) return inner;
    }
  }
  return {};
}

TEST(Menu, ListBuildsPopupsItemsAndSeparators) {
  HMENU menu = WINLAYER_LoadMenu(&gMainMenuResource, reinterpret_cast<const char*>(40004));
  ASSERT_NE(menu, nullptr);
  // The id travels in the pointer argument. 40005 is the id of an item and not of a menu in the
  // resource, so nothing is loaded.
  EXPECT_EQ(WINLAYER_LoadMenu(&gMainMenuResource, reinterpret_cast<const char*>(40005)), nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(Title(menu, 0), "File");
  EXPECT_EQ(Title(menu, 1), "Debug");
  EXPECT_EQ(Title(menu, 2), "Help");
  // An entry that opens a submenu answers -1, while a position past the end answers 0, the same as
  // a separator.
  EXPECT_EQ(GetMenuItemID(menu, 0), -1);
  EXPECT_EQ(GetMenuItemID(menu, 3), 0);
  HMENU debug = GetSubMenu(menu, 1);
  ASSERT_EQ(GetMenuItemCount(debug), 6);
  WinLayerMenuItemView sep{};
  ASSERT_TRUE(WINLAYER_Internal_MenuItemAt(debug, 4, &sep));
  EXPECT_TRUE(sep.separator);
  WinLayerMenuItemView save = ItemById(menu, 40029);
  EXPECT_STREQ(save.title, "Save Screenshot");
  // The capital letter carries Shift, so the modifiers hold only the command bit.
  EXPECT_EQ(save.key, 'S');
  EXPECT_EQ(save.keyModifiers, kCmd);
  WinLayerMenuItemView audio = ItemById(menu, 40006);
  EXPECT_EQ(audio.key, ',');
  EXPECT_EQ(audio.keyModifiers, kCmd);
  EXPECT_EQ(GetSubMenu(menu, 3), nullptr);
  EXPECT_EQ(GetSubMenu(menu, -1), nullptr);
  EXPECT_EQ(GetSubMenu(debug, 0), nullptr);
  DestroyMenu(menu);
}

TEST(Menu, ShortCountsEndWithoutTheClosingRecord) {
  struct Case {
    int count;
    int consumed;
    int topItems;
    int firstPopupItems;
  };
  // The consumed number is the count plus one for each level still open when the records run out.
  // Count 1 opens a popup and ends, leaving popup and top level open: 1 + 2 = 3. Count 4 includes
  // the popup's closing record, so only the top level is open: 4 + 1 = 5.
  const Case cases[] = {{0, 1, 0, -1}, {1, 3, 1, 0}, {3, 5, 1, 2}, {4, 5, 1, 2}, {16, 17, 3, 2}};
  for (const Case& c : cases) {
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(WINLAYER_GenerateMenuFromList(menu, kMainMenuItems, c.count), c.consumed) << c.count;
    EXPECT_EQ(GetMenuItemCount(menu), c.topItems) << c.count;
    if (c.firstPopupItems >= 0) {
      EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), c.firstPopupItems);
    }
    DestroyMenu(menu);
  }
}

TEST(Menu, LookUpByIdSearchesSubmenusDepthFirst) {
  HMENU menu = WINLAYER_LoadMenu(&gMainMenuResource, reinterpret_cast<const char*>(40004));
  EXPECT_TRUE(EnableMenuItem(menu, 40005, MF_GRAYED));
  EXPECT_FALSE(ItemById(menu, 40005).enabled);
  EXPECT_TRUE(DeleteMenu(menu, 40008, 0));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 2)), 1);
  EXPECT_FALSE(DeleteMenu(menu, 40008, 0));
  // The menu has three entries, so position 3 is one past the end and nothing is deleted.
  EXPECT_FALSE(DeleteMenu(menu, 3, MF_BYPOSITION));
  EXPECT_FALSE(CheckMenuItem(menu, 12345, MF_CHECKED));
  // A menu's own item wins over one in a submenu that comes first.
  MENUITEMINFO mi{};
  mi.fMask = MIIM_ID | MIIM_TYPE;
  mi.fType = MFT_STRING;
  mi.wID = 40006;
  mi.dwTypeData = const_cast<char*>("Top");
  // Position 99 is beyond the end, so the item is appended as entry 3. It now shares id 40006 with
  // an item inside the first popup.
  InsertMenuItem(menu, 99, true, &mi);
  EXPECT_TRUE(SetMenuItemText(menu, 40006, 0, "Renamed"));
  EXPECT_EQ(Title(menu, 3), "Renamed");
  EXPECT_STREQ(ItemById(GetSubMenu(menu, 0), 40006).title, "Audio Settings...");
  DestroyMenu(menu);
}

TEST(Menu, ItemStatesFollowTheirFlags) {
  HMENU menu = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(menu, "One", 1, 0);
  WINLAYER_Menu_AddMenuItem(menu, "Two", 2, 1);
  WINLAYER_InsertMenu(menu, 0, MF_BYPOSITION | MF_DISABLED, 3, "Three");
  // A null text adds a separator, which the type check at position 3 confirms further down.
  WINLAYER_Menu_AddMenuItem(menu, nullptr, 0, 0);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), 3);
  EXPECT_EQ(GetMenuItemID(menu, 3), 0);
  auto state = [&](int id) {
    MENUITEMINFO mi{};
    mi.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, id, false, &mi));
    return mi.fState;
  };
  EXPECT_EQ(state(1), 0u);
  // Flag 1 alone reads back as 3: a disabled item reports the grayed and the disabled bit
  // together. A checked one adds 8, so disabled and checked is 11.
  EXPECT_EQ(state(2), 3u);
  EXPECT_EQ(state(3), 3u);
  // Only bit 1 disables through EnableMenuItem.
  EXPECT_TRUE(EnableMenuItem(menu, 1, MF_DISABLED));
  EXPECT_EQ(state(1), 0u);
  EXPECT_TRUE(EnableMenuItem(menu, 2, 0));
  EXPECT_TRUE(CheckMenuItem(menu, 2, MF_CHECKED));
  EXPECT_EQ(state(2), 8u);
  MENUITEMINFO set{};
  set.fMask = MIIM_STATE | MIIM_DATA;
  set.fState = MF_DISABLED | MF_CHECKED;
  set.dwItemData = 77;
  EXPECT_TRUE(SetMenuItemInfo(menu, 1, false, &set));
  EXPECT_EQ(state(1), 11u);
  MENUITEMINFO data{};
  data.fMask = MIIM_DATA | MIIM_TYPE;
  ASSERT_TRUE(GetMenuItemInfo(menu, 3, true, &data));
  EXPECT_EQ(data.fType, static_cast<UINT>(MFT_SEPARATOR));
  ASSERT_TRUE(GetMenuItemInfo(menu, 1, false, &data));
  EXPECT_EQ(data.dwItemData, 77u);
  EXPECT_FALSE(GetMenuItemInfo(nullptr, 1, false, &data));
  EXPECT_EQ(AddMenuItem(nullptr, 0, "x", 1), -1);
  // Unlike WINLAYER_Menu_AddMenuItem, this call stores the text as given: the ampersand and the
  // part after the tab stay in the title.
  EXPECT_EQ(AddMenuItem(menu, 0, "A&B\tCtrl+Q", 9), 0);
  EXPECT_EQ(Title(menu, 0), "A&B\tCtrl+Q");
  DestroyMenu(menu);
}

TEST(Menu, TitlesCutByGetMenuItemInfoEndOnWholeCharacters) {
  HMENU menu = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(menu, "ab\xC3\xA9z", 1, 0);  // "abéz"
  struct Case {
    int size;
    const char* text;
  };
  // The accented letter takes two bytes. Size 4 leaves three bytes before the NUL, which would
  // split it, so the text ends at "ab"; size 5 holds both bytes.
  const Case cases[] = {{1, ""}, {3, "ab"}, {4, "ab"}, {5, "ab\xC3\xA9"}, {16, "ab\xC3\xA9z"}};
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    MENUITEMINFO mi{};
    mi.fMask = MIIM_TYPE;
    mi.dwTypeData = buf;
    mi.cch = c.size;
    ASSERT_TRUE(GetMenuItemInfo(menu, 0, true, &mi));
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  DestroyMenu(menu);
}

TEST(Menu, TextsSetOrClearKeyEquivalents) {
  HMENU menu = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(menu, "&Save\tCtrl+S", 1, 0);
  EXPECT_EQ(ItemById(menu, 1).key, 's');
  // Lower-case letters are no key names: the old key equivalent goes, unless bit 30 keeps it.
  EXPECT_TRUE(SetMenuItemText(menu, 1, MIIM_NOACCELPARSE, "Save\tCtrl+s"));
  EXPECT_EQ(ItemById(menu, 1).key, 's');
  EXPECT_TRUE(SetMenuItemText(menu, 1, 0, "Save\tCtrl+s"));
  EXPECT_EQ(ItemById(menu, 1).key, 0);
  // The text is replaced by position here, and the item keeps its id 1, by which it is found
  // again.
  EXPECT_TRUE(SetMenuItemText(menu, 0, MF_BYPOSITION, "Fish && Chips\tAlt+F5"));
  WinLayerMenuItemView v = ItemById(menu, 1);
  EXPECT_STREQ(v.title, "Fish & Chips");
  EXPECT_EQ(v.key, 0xF708);
  EXPECT_EQ(v.keyModifiers, kOpt);
  DestroyMenu(menu);
}

TEST(Menu, SetMenuItemModifierTurnsCodesIntoKeyEquivalents) {
  struct Case {
    int code;
    unsigned flags;
    uint16_t key;
    UINT modifiers;
  };
  // Shift is folded into a letter's case but stays a modifier for a comma. With FVIRTKEY the code
  // goes through a table: 112 is F1, so 135, which is 23 further, is F24. A code outside the table
  // clears key and modifiers, even when FCONTROL is given.
  const Case cases[] = {
      {'S', FCONTROL | FSHIFT, 'S', kCmd},
      {'S', FCONTROL, 's', kCmd},
      {'5', FALT, '5', kOpt},
      {',', FCONTROL | FSHIFT, ',', kCmd | kShift},
      {',', FVIRTKEY, 0, 0},  // 44 is no virtual key of the table
      {112, FVIRTKEY, WINLAYER_KEY_F1, 0},
      {135, FVIRTKEY | FLWIN, 0xF71B, kCtl},
      {46, FVIRTKEY, 127, 0},
      {38, FVIRTKEY | FSHIFT, WINLAYER_KEY_UP, kShift},
      {109, FVIRTKEY, '-', 0},
      {13, FVIRTKEY, 13, 0},
      {200, FVIRTKEY | FCONTROL, 0, 0},
  };
  HMENU menu = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(menu, "x\tCtrl+Q", 7, 0);
  for (const Case& c : cases) {
    // The same item is changed in turn, so it still holds the previous case's key. The zero
    // results therefore prove that an unknown code removes an old key equivalent.
    ASSERT_TRUE(SetMenuItemModifier(menu, 7, 0, c.code, c.flags));
    WinLayerMenuItemView v = ItemById(menu, 7);
    EXPECT_EQ(v.key, c.key) << c.code;
    EXPECT_EQ(v.keyModifiers, c.modifiers) << c.code;
  }
  EXPECT_FALSE(SetMenuItemModifier(menu, 8, 0, 'S', FCONTROL));
  EXPECT_FALSE(SetMenuItemModifier(nullptr, 7, 0, 'S', FCONTROL));
  DestroyMenu(menu);
}

// The host's start-up steps over the layer's default bar.
HMENU BuildHostBar() {
  HMENU application = WINLAYER_Internal_MakeDefaultMenuBar();
  HMENU bar = plugin::BuildMainMenuBar(application, &plugin::gMainMenuResource);
  // The bar is used after this, so it must hold copies of the application menu's items and not the
  // menu itself.
  DestroyMenu(application);
  return bar;
}

TEST(Menu, HostBarHoldsTheApplicationMenuAndDebug) {
  HMENU bar = BuildHostBar();
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(Title(bar, 0), "Stompforge");
  EXPECT_EQ(Title(bar, 1), "Debug");
  HMENU app = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(app), 3);
  EXPECT_EQ(GetMenuItemID(app, 0), 40005);
  EXPECT_EQ(Title(app, 0), "About");
  EXPECT_EQ(Title(app, 1), "Audio Settings\xE2\x80\xA6");
  EXPECT_EQ(Title(app, 2), "Quit");
  HMENU debug = GetSubMenu(bar, 1);
  // The resource's Debug popup has six entries; the host bar keeps just the separator and the
  // screenshot item.
  ASSERT_EQ(GetMenuItemCount(debug), 2);
  WinLayerMenuItemView sep{};
  WINLAYER_Internal_MenuItemAt(debug, 0, &sep);
  EXPECT_TRUE(sep.separator);
  EXPECT_EQ(GetMenuItemID(debug, 1), 40029);
  EXPECT_EQ(Title(debug, 1), "Save Screenshot");
  DestroyMenu(bar);
}

TEST(Menu, KeyEquivalentsMatchEnabledItemsAsKeysArrive) {
  HMENU bar = BuildHostBar();
  struct Case {
    uint16_t key;
    UINT modifiers;
    int tag;  // 0: no item
  };
  const Case cases[] = {
      {'S', kCmd | kShift, 40029},
      {'s', kCmd, 0},
      {'S', kCmd, 40029},  // a letter's case carries Shift
      {',', kCmd, 40006},
      {',', kCmd | kShift, 40006},  // Shift is inside a printable character already
      {'q', kCmd, 40007},
      {'q', kCmd | kOpt, 0},
      {'q', 0, 0},
      {'e', kCmd, 0},  // deleted Debug item
  };
  for (const Case& c : cases) {
    HMENU found = nullptr;
    int tag = 0;
    EXPECT_EQ(WINLAYER_Internal_FindKeyEquivalent(bar, c.key, c.modifiers, &found, &tag),
              c.tag != 0)
        << c.key;
    EXPECT_EQ(tag, c.tag) << c.key;
  }
  EnableMenuItem(bar, 40029, MF_GRAYED);
  HMENU found = nullptr;
  int tag = 0;
  // The item still has its key equivalent, but a grayed item does not match.
  EXPECT_FALSE(WINLAYER_Internal_FindKeyEquivalent(bar, 'S', kCmd | kShift, &found, &tag));
  HMENU special = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(special, "Next\tShift+F5", 5, 0);
  // A function key has no case to carry Shift, so the modifier must match exactly: F5 alone is
  // refused and Shift+F5 is found.
  EXPECT_FALSE(WINLAYER_Internal_FindKeyEquivalent(special, 0xF708, 0, &found, &tag));
  EXPECT_TRUE(WINLAYER_Internal_FindKeyEquivalent(special, 0xF708, kShift, &found, &tag));
  EXPECT_EQ(found, special);
  DestroyMenu(special);
  DestroyMenu(bar);
}

TEST(Menu, CopiesAreDeepAndDestroyingOneLeavesTheOther) {
  HMENU bar = WINLAYER_Internal_MakeDefaultMenuBar();
  HMENU copy = WINLAYER_DuplicateMenu(bar);
  SetMenuItemText(copy, 40005, 0, "Changed");
  EXPECT_EQ(Title(GetSubMenu(bar, 0), 0), "About");
  HMENU sub = GetSubMenu(copy, 0);
  // The submenu was taken from the copy, so it must outlive the original bar and still show the
  // changed title.
  DestroyMenu(bar);
  EXPECT_TRUE(WINLAYER_Internal_IsMenu(sub));
  EXPECT_EQ(Title(sub, 0), "Changed");
  EXPECT_EQ(WINLAYER_DuplicateMenu(nullptr), nullptr);
  EXPECT_FALSE(WINLAYER_SetAppAutoHideMenuAndDock(1));
  DestroyMenu(copy);
  EXPECT_FALSE(WINLAYER_Internal_IsMenu(sub));
}

}  // namespace
