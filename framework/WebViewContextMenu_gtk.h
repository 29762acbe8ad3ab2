#pragma once
// The web view's context menu keeps only what makes sense inside the application: navigation,
// link, image, media, clipboard-copy and paste entries are removed. Main thread only.

#include <webkit2/webkit2.h>

#include <vector>

namespace plugin::gtk {

// True for the actions the menu never shows.
bool IsRemovedContextMenuAction(WebKitContextMenuAction action);

struct ContextMenuEntry {
  WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  bool isSeparator = false;
};

// Which entries stay: every removed action goes, whatever its neighbours, and separators left
// at either end or next to another separator go too.
std::vector<bool> ContextMenuEntriesToKeep(const std::vector<ContextMenuEntry>& entries);

// Applies the rule to a menu WebKit is about to show; false when nothing is left to show.
bool FilterContextMenu(WebKitContextMenu* menu);

}  // namespace plugin::gtk
