/*
 * Checks which context menu items are taken out and which separators survive that. One test asks
 * about single actions; the other passes whole menus as lists of entries and compares the keep
 * flags that come back. The entries are plain values, so no GTK menu or display is needed here.
 */
#include "framework/WebViewContextMenu_gtk.h"

#include <gtest/gtest.h>

#include <vector>

namespace plugin::gtk {
namespace {

TEST(WebViewContextMenu, RemovesNavigationLinkImageMediaCopyAndPasteActions) {
  const std::pair<WebKitContextMenuAction, bool> cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, true},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, true},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, true},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, true},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, true},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, true},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, true},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, true},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, true},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, true},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true},
      {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, true},
      {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, true},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, false},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, false},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false},
  };
  // The second value is the expected answer; the failure text shows the action as its enum number.
  for (const auto& [action, removed] : cases) {
    EXPECT_EQ(IsRemovedContextMenuAction(action), removed) << action;
  }
}

TEST(WebViewContextMenu, NeighboursGoTogetherAndSeparatorsStayOnlyBetweenItems) {
  // The flag marks a separator; the action beside it is only a filler.
  const ContextMenuEntry sep{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
  auto item = [](WebKitContextMenuAction action) { return ContextMenuEntry{action, false}; };
  struct Case {
    std::vector<ContextMenuEntry> entries;
    // One flag for each entry, in the same order.
    std::vector<bool> keep;
  };
  // A separator stays only with a kept item before it and another after it. In the second case
  // Reload and the first separator stay, Copy and Paste go, and the second separator would then
  // follow the first directly, so it goes too. In the third the leading separator has nothing
  // before it, and the last two have nothing after them once the link item is gone. In the fourth
  // only a separator would be left, so the menu ends up empty.
  const Case cases[] = {
      {{item(WEBKIT_CONTEXT_MENU_ACTION_COPY), item(WEBKIT_CONTEXT_MENU_ACTION_PASTE),
        item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)},
       {false, false, true}},
      {{item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
        item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), sep, item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
        item(WEBKIT_CONTEXT_MENU_ACTION_PASTE), sep,
        item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
       {false, false, true, true, false, false, false, true}},
      {{sep, item(WEBKIT_CONTEXT_MENU_ACTION_CUT), sep, sep,
        item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK)},
       {false, true, false, false, false}},
      {{item(WEBKIT_CONTEXT_MENU_ACTION_COPY), sep, item(WEBKIT_CONTEXT_MENU_ACTION_PASTE)},
       {false, false, false}},
      {{}, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ContextMenuEntriesToKeep(cases[i].entries), cases[i].keep) << "case " << i;
  }
}

}  // namespace
}  // namespace plugin::gtk
