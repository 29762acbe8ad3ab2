#pragma once
// What DefWindowProc does for WM_DISPLAYCHANGE once the views inside have heard it: the
// toolkit half refreshes the dialog's control colours (when it has a dialog procedure) and
// invalidates the whole view. Main thread only.

#include "windowing/system/winlayer_types.h"

typedef void (*WinLayerDisplayRefresh)(HWND view, DLGPROC dlgProc);
void WINLAYER_SetDisplayRefresh(WinLayerDisplayRefresh refresh);
WinLayerDisplayRefresh WINLAYER_DisplayRefresh();
