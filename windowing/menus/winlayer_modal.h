#pragma once
// Modal dialogs and modal sessions: nested loops on the main thread in which timers and posted
// messages keep arriving. A dialog or session whose window is destroyed ends its loop.
// Main thread only.

#include "windowing/controls/winlayer_dlg.h"
#include "windowing/system/winlayer_types.h"

// Runs a dialog from its resource until EndDialog: the value given to EndDialog. -1 when the
// id is not in the list, the resource is a child dialog, or the window cannot be made.
int WINLAYER_DialogBox(WINLAYER_DialogResourceIndex* head, uint64_t resid, HWND parent,
                       DLGPROC dlgproc, LPARAM param);
// Ends the modal dialog or session of the window that holds hwnd with result; nothing for a
// modeless window.
void EndDialog(HWND hwnd, int result);

// A session: the window is shown modal; each run handles what is pending once.
void* WINLAYER_ModalWindowStart(HWND hwnd);
// True while the session goes on; when it has ended, *result (when given) gets its result.
bool WINLAYER_ModalWindowRun(void* session, int* result);
void WINLAYER_ModalWindowEnd(void* session);
