#pragma once
// Win32 timers and posted messages over the toolkit's main loop.
//
// PostMessage, SetTimer, KillTimer and the clear calls may be called from any thread once the
// queue exists; timers are created, stopped and fired on the main thread only, so other
// threads' timer calls travel through the queue and take effect at the next tick.

#include "windowing/system/winlayer_types.h"

// Creates the queue and makes the calling thread the main thread. The toolkit half calls
// WINLAYER_MessageQueue_Flush soon after it is woken for something queued.
void WINLAYER_Internal_PostMessage_Init();
// The toolkit half's wake, called on the posting thread after each record queued (and at once
// when records wait); null: none.
void WINLAYER_Internal_SetQueueWake(void (*wake)());
bool WINLAYER_IsMainThread();

// Returns the timer id (a layer-chosen id for a callback timer without a window), or 0. From
// another thread a windowless callback timer cannot start and 0 is returned.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC callback);
// Id (UINT_PTR)-1 removes every timer of the window.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// TRUE when queued; a handle whose window is gone, or a full queue, gives FALSE.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINLAYER_Internal_PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WINLAYER_MessageQueue_Clear(HWND hwnd);  // null: everything
void WINLAYER_Internal_PMQ_ClearAllMessages(HWND hwnd);
// Main thread: delivers what was queued when the tick began.
void WINLAYER_MessageQueue_Flush();

// Called by the toolkit half when the timer started with this serial fires.
void WINLAYER_Internal_FireTimer(uint64_t serial);

// While set, only this window's timers fire.
extern HWND g_winlayer_only_timerhwnd;
// Set once the application has been asked to quit (cleared again when the quit is refused).
extern int g_winlayer_terminating;
