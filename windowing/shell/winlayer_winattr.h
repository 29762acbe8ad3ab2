#pragma once
// Looks of a view's top-level window. Main thread only.

#include "windowing/system/winlayer_types.h"

// The window shows through where nothing is painted: an alpha visual (when the screen has one)
// and no background of the window's own. A window already shown is made again around it.
void SetTransparent(HWND hwnd);
// GTK draws a shadow only around windows whose frame it draws itself; without one, those go
// without. The window manager's own frames keep what it gives them.
void WINLAYER_SetWindowShadow(HWND hwnd, bool shadow);
