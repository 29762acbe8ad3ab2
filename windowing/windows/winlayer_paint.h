#pragma once
// Painting a window view: the Win32 order inside the toolkit's drawing, the paint context for
// BeginPaint, drawing contexts outside a paint, and invalidation. Main thread only.

#include "windowing/system/winlayer_types.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);  // null outside the view's paint
BOOL EndPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);
void UpdateWindow(HWND hwnd);
void WINLAYER_FlushWindow(HWND hwnd);

// During the view's paint its paint context; otherwise a context drawing straight into the
// view until ReleaseDC. Null when the view cannot draw now (not shown).
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
void ReleaseDC(HWND hwnd, HDC dc);

// A GDK scale of 2 or more.
bool WINLAYER_IsRetinaHWND(HWND hwnd);

// Moves every view inside by (dx, dy) and redraws; the rectangles are ignored. FALSE for no
// movement or a handle that is not a view.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// Whether a window view paints all of its area (it then erases with the dialog background).
void SetOpaque(HWND hwnd, bool opaque);

// The deepest visible view of the layer under a screen point (y up): the active window first,
// then the others; a window answering WM_NCHITTEST with -1 lets the point through. Null when
// no window is there.
HWND WindowFromPoint(POINT p);
