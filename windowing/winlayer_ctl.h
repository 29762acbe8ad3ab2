#pragma once
// Dialog controls: the makers (between WINLAYER_MakeSetCurParms and the end of a dialog's
// creation) and the functions that read and drive buttons, text fields, combo boxes, tab
// controls and progress bars. Main thread only.

#include "windowing/winlayer_types.h"

// ---- makers: each answers the control made, or null ----------------------------------------
HWND WINLAYER_MakeButton(bool isDefault, const char* text, int id, int x, int y, int w, int h,
                         int style);
HWND WINLAYER_MakeEditField(int id, int x, int y, int w, int h, int style);
// alignment < 0 left, 0 centred, > 0 right.
HWND WINLAYER_MakeLabel(int alignment, const char* text, int id, int x, int y, int w, int h,
                        int style);
HWND WINLAYER_MakeCheckBox(const char* text, int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeCombo(int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeListBox(int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeGroupBox(const char* text, int id, int x, int y, int w, int h, int style);

bool WINLAYER_IsGroupBox(HWND hwnd);  // a group box, not an etched line or frame
bool WINLAYER_IsButton(HWND hwnd);    // a button of the layer (push, check, radio)
