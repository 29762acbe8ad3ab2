#pragma once
// Showing, destroying, geometry and monitors of windows, and saving a window's picture.
// Rectangles are y-up (top is the lower edge); window rectangles include the frame.
// Main thread only.

#include "windowing/system/winlayer_types.h"

BOOL ShowWindow(HWND hwnd, int cmd);
BOOL DestroyWindow(HWND hwnd);
// Takes the handle's top-level window down at once, as DestroyWindow on its content view: the
// procedure is not asked first.
void WINLAYER_CloseWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
void SetFocus(HWND hwnd);

BOOL GetWindowRect(HWND hwnd, RECT* r);
void GetClientRect(HWND hwnd, RECT* r);
// The screen rectangle of a window's client area (a view's own rectangle); zero for no window.
void GetWindowContentViewRect(HWND hwnd, RECT* r);
// Between the view's client coordinates (flipped or not, as the view is) and the screen; a
// handle that is no view leaves the point as it was.
void ClientToScreen(HWND hwnd, POINT* p);
void ScreenToClient(HWND hwnd, POINT* p);
// cx and cy are window sizes: a top-level window's frame is taken off for its client area.
void SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, int flags);
int GetSystemMetrics(int index);
void WINLAYER_GetViewPort(RECT* out, const RECT* nearRect, bool workArea);

typedef BOOL (*MONITORENUMPROC)(HMONITOR, HDC, RECT*, LPARAM);
BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC callback, LPARAM param);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

// The toolkit view behind a handle (a GtkWidget*): the container of a window of the layer, in
// which an editor places its own view. Null for an unknown handle.
void* WINLAYER_GetNativeView(HWND hwnd);
// A handle for a toolkit view the layer did not make (a GtkWidget*); it lives as long as the view.
HWND WINLAYER_HandleForNativeView(void* widget);

// Writes the window's drawn client area as a PNG, atomically. False when the window is not
// shown or the file was not written.
bool WINLAYER_SaveWindowPng(HWND hwnd, const char* path);
