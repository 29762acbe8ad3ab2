#pragma once
// Menus on GTK, shared by the GTK files of the layer only. Main thread only.

#include <gtk/gtk.h>

#include "windowing/menus/winlayer_menurecord.h"
#include "windowing/windows/winlayer_gtk_internal.h"

// Called when an item widget is chosen, with the item's ItemCommand-like {menu, tag} data.
struct WinLayerItemCommand {
  HMENU menu;  // one reference held
  int tag;
};
typedef void (*WinLayerMenuActivate)(GtkMenuItem* item, gpointer command);

// Builds shell's item widgets from menu; each chosen item calls activate.
void WinLayerFillGtkMenu(GtkWidget* shell, HMENU menu, WinLayerMenuActivate activate);
// A chosen item: WM_COMMAND to its target, or APPMSG_COMMAND without one.
void WinLayerMenuCommand(HMENU menu, int tag);
// Height of the window's menu bar, 0 without one: part of the frame.
int WinLayerMenuBarHeight(const WinLayerGtkWindow& w);
// The height of a menu bar in the current style: SM_CYMENU.
int WinLayerMenuBarHeightOfStyle();
// A top-level window became active: its menu becomes the current one.
void WinLayerMenuWindowActivated(HWND content);
// Builds the window's bar anew: its modal state decides whether a menu-less window shows one.
void WinLayerRefreshMenuBar(HWND content);
// Shows window menus as bars and makes the default bar current.
void WinLayerInstallMenus();
