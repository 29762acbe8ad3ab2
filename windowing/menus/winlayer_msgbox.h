#pragma once
// Message boxes: a modal dialog with up to three buttons whose answers are command ids.
// Main thread only.

#include "windowing/system/winlayer_types.h"

enum : UINT {
  MB_OK = 0,
  MB_OKCANCEL = 1,
  MB_ABORTRETRYIGNORE = 2,
  MB_YESNOCANCEL = 3,
  MB_YESNO = 4,
  MB_RETRYCANCEL = 5,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};

// Shows text (as is, '%' included) under caption and waits for a button: its command id. A
// box that can be closed answers Cancel's id when closed, IDNO when it asks Yes or No, or IDOK
// when OK is its only button; Abort, Retry, Ignore cannot be closed.
int MessageBox(HWND parent, const char* text, const char* caption, UINT type);

// ---- shared with the toolkit half and tests --------------------------------------------------

struct WinLayerMessageBoxButtons {
  int defaultId;    // the button Return presses
  int alternateId;  // 0: none
  int otherId;      // 0: none
  int closeId;      // the answer when the box is closed; 0: it cannot be closed
};
WinLayerMessageBoxButtons WINLAYER_Internal_MessageBoxButtons(UINT type);
// The title of a button by command id ("OK" ... "No"); null outside 1 to 7.
const char* WINLAYER_Internal_ButtonTitle(int id);
