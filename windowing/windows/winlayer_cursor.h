#pragma once
// Mouse cursors, the cursor position and the pointer's button and modifier state.
// Main thread only.

#include "windowing/system/winlayer_types.h"

enum : int {
  IDC_ARROW = 32512,
  IDC_IBEAM = 32513,
  IDC_UPARROW = 32516,
  IDC_SIZENWSE = 32642,
  IDC_SIZENESW = 32643,
  IDC_SIZEWE = 32644,
  IDC_SIZENS = 32645,
  IDC_SIZEALL = 32646,
  IDC_NO = 32648,
  IDC_HAND = 32649,
};

struct WINLAYER_CursorResource {
  INT_PTR id;
  const char* name;
  int hotspotX;
  int hotspotY;
  HCURSOR cursor;  // once loaded
  WINLAYER_CursorResource* next;
};
extern WINLAYER_CursorResource* WINLAYER_curmodule_cursorresource_head;

// The standard cursor of a Win32 id, a built-in picture, or a registered resource; kept by the
// layer. Null for an unknown id or an image that does not load.
HCURSOR WINLAYER_LoadCursor(INT_PTR id);
// A ".cur" or image file (a name without '/' is looked up in the application's resources);
// a new cursor, kept for the process like every cursor of the layer.
HCURSOR WINLAYER_LoadCursorFromFile(const char* name);
WINLAYER_CursorResource* WINLAYER_Register_Cursor_Resource(INT_PTR id, const char* name,
                                                           int hotspotX, int hotspotY);
void WINLAYER_SetCursor(HCURSOR cursor);  // null: the arrow
HCURSOR WINLAYER_GetCursor();
HCURSOR WINLAYER_GetLastSetCursor();

// Hiding: while the counter is below 0 the cursor is hidden and movement is tracked.
int WINLAYER_ShowCursor(bool show);
bool WINLAYER_IsCursorVisible();
bool WINLAYER_SetCursorPos(int x, int y);  // screen coordinates, y up
void GetCursorPos(POINT* p);

// 0x8000 while the button or modifier is down: 1, 2, 4 the buttons; 16 Shift, 17 Ctrl (the
// Command key), 18 Alt (Option), 91 Super (the Control key, unless right-click emulation is on).
SHORT GetAsyncKeyState(int vk);
