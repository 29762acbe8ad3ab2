#pragma once
// The application shell: the main loop around the application procedure the program provides
// (winlayer_appproc.h), and the key translation the shell's key filter uses.
// Main thread only.

#include "windowing/system/winlayer_appproc.h"
#include "windowing/system/winlayer_types.h"

// Starts the toolkit and the layer (posted-message tick, key filter, SIGINT and SIGTERM as
// quit requests). Runs once; later calls do nothing.
void WINLAYER_AppInit(int* argc, char*** argv);
// The program's main loop: APPMSG_LOAD, then APPMSG_LOADED from the loop, until the quit
// sequence ends it. Returns the process's exit status.
int WINLAYER_AppRun(int argc, char** argv);

// Marks the layer as terminating and, from an idle after the current delivery, asks
// APPMSG_QUERY_QUIT: above 0 cancels the quit, else APPMSG_DESTROY follows and the loop ends.
void WINLAYER_PostQuitMessage(void* sender);

// The virtual key (with FVIRTKEY) or character of a toolkit key event (a GdkEventKey), null for
// the event being handled (0 when that is no key event). Mode 0 reads the character the key
// types without AltGr-like modifiers; mode 1 what it typed, and gives a dead key its accent.
int WINLAYER_MacKeyToWindowsKeyEx(const void* keyEvent, int* flags, int mode);
// Mode 0 of the above; 0 for null.
int WINLAYER_MacKeyToWindowsKey(const void* keyEvent, int* flags);
// True when the view is a text-editing control (keys go to it as typing).
bool WINLAYER_IsTextView(HWND view);
// Hands a key event to the view as if the toolkit had delivered it there; TRUE when handled.
BOOL WINLAYER_SendKeyEvent(HWND view, const void* keyEvent);
