#pragma once
// Hosting services of the other desktop that Linux lacks and the host never calls: Audio Unit
// views, Carbon window views, Metal presentation, a window's represented file, the direct
// render path and the toolkit's refitting of windows to changed screens. Each answers
// "unavailable" at once. Any thread.

#include "windowing/system/winlayer_types.h"

// Null: there is no Audio Unit view to place. r is left as it was.
void* WINLAYER_GetAudioUnitCocoaView(HWND parent, void* audioUnit, void* viewInfo, RECT* r);
// Null, and *windowRef (when given) null: no Carbon window can be hosted.
HWND WINLAYER_CreateCarbonWindowView(HWND parent, void** windowRef, const RECT* r, bool composited);
// Null for every view.
void* WINLAYER_GetWindowFromCarbonWindowView(HWND view);
// Does nothing: there is no Carbon pane to add.
void WINLAYER_AddCarbonPaneToView(HWND view, void* pane);
// 0 for every view and mode: windows always paint through the toolkit.
int WINLAYER_EnableMetal(HWND view, int mode);
// Null: no view presents through Metal, so there is no Metal drawing context.
HDC WINLAYER_CreateMetalDC(HWND view);
// No document-edited mark or represented file on these desktops: does nothing.
void WINLAYER_SetWindowRepre(HWND window, const char* file, bool edited);
// Views always draw through the toolkit: there is no direct render path to allow. Does nothing.
void SetAllowNoMiddleManRendering(HWND view, bool allow);
// The layer never refits a window when screens change (the window manager keeps windows on
// screen), so there is nothing to turn off. Does nothing.
void WINLAYER_SetNoMultiMonitorAutoSize(HWND window, bool disable);
