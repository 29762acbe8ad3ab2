#pragma once
// OpenGL in window views: a view may have a GL context of its own, current while the view
// paints (WM_PAINT draws into a framebuffer the size of the view, which is then drawn into the
// view). Main thread only.

#include "windowing/system/winlayer_types.h"

// Non-zero mode gives a window view a context (mode 2 at the screen's full resolution), 0
// takes it away; nothing when that is already so. No context where the display has no GL.
void WINLAYER_SetViewGL(HWND hwnd, char mode);
bool WINLAYER_GetViewGL(HWND hwnd);
// Makes the view's context current, with its framebuffer bound when the view has drawn once;
// null makes none current. True when a context was made current.
bool WINLAYER_SetGLContextToView(HWND hwnd);
