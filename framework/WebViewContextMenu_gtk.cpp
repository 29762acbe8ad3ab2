/*
 * Removes a fixed set of stock actions from a WebKitGTK context menu, along with separators that
 * would end up at an edge or doubled. FilterContextMenu copies the live menu into plain entries,
 * ContextMenuEntriesToKeep marks which of them stay, and the unmarked items are then taken out of
 * the menu. The marking works on plain data and touches no menu object. The final result is false
 * when nothing is left, also for a menu that was empty from the start.
 */
#include "framework/WebViewContextMenu_gtk.h"

#include <algorithm>
#include <array>

namespace plugin::gtk {

bool IsRemovedContextMenuAction(WebKitContextMenuAction action) {
  // Look Up, Search Web, Translate, Share and Speech have no entries here to remove.
  static constexpr std::array kRemoved = {
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
      WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
  };
  return std::find(kRemoved.begin(), kRemoved.end(), action) != kRemoved.end();
}

std::vector<bool> ContextMenuEntriesToKeep(const std::vector<ContextMenuEntry>& entries) {
  std::vector<bool> keep(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    keep[i] = entries[i].isSeparator || !IsRemovedContextMenuAction(entries[i].action);
  }
  // A separator stays only between two kept items.
  bool itemBefore = false;
  ptrdiff_t pendingSeparator = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!keep[i]) continue;
    if (entries[i].isSeparator) {
      keep[i] = false;
      // Each separator starts out dropped, and the first one after a kept item waits here until
      // another kept item follows. For separator, Reload, separator, separator, Stop, separator,
      // only the one right after Reload stays: the leading one has no item before it, the doubled
      // one finds the place taken, and the last is never confirmed.
      if (itemBefore && pendingSeparator < 0) pendingSeparator = static_cast<ptrdiff_t>(i);
      continue;
    }
    if (pendingSeparator >= 0) keep[static_cast<size_t>(pendingSeparator)] = true;
    pendingSeparator = -1;
    itemBefore = true;
  }
  return keep;
}

bool FilterContextMenu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<ContextMenuEntry> entries;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    // Both vectors grow in step, so keep[i] below speaks for items[i].
    items.push_back(item);
    entries.push_back({webkit_context_menu_item_get_stock_action(item),
                       static_cast<bool>(webkit_context_menu_item_is_separator(item))});
  }
  // Decide first, then remove: removing while walking the list would skip neighbours.
  const std::vector<bool> keep = ContextMenuEntriesToKeep(entries);
  bool anyKept = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (keep[i]) {
      anyKept = true;
    } else {
      webkit_context_menu_remove(menu, items[i]);
    }
  }
  return anyKept;
}

}  // namespace plugin::gtk
