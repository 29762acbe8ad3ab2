#pragma once
// Running the main loop from inside a call: for a caller that waits on something the loop
// brings (a window drawn, a reply posted). Main thread only.

#include "windowing/system/winlayer_types.h"

// Handles what is pending now, at most 100 events, and returns.
void WINLAYER_RunEvents();
// Runs the loop, timers and posted messages included, for ms milliseconds.
void WINLAYER_RunRunLoop(int ms);
// The same, while only hwnd's timers fire.
void WINLAYER_RunRunLoopEx(int ms, HWND hwnd);
