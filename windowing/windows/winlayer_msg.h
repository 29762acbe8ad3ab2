#pragma once
// Sending messages to windows, the default handling, window longs and window text.
// Main thread only.

#include "windowing/system/winlayer_types.h"

struct WinLayerWindow;

// Synchronous delivery to the window's procedure; 0 for a handle whose window is gone.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The window procedure every dialog view starts with: its dialog procedure first, then
// DefWindowProc when that answers 0.
LRESULT WinLayerDialogDefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// To the content view of every top-level window; answers are ignored.
void WINLAYER_BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// True while the handle addresses a live window or view.
bool IsWindow(HWND hwnd);
// Whether a window view's client y grows downward; controls and foreign views keep theirs.
void WINLAYER_SetWindowFlip(HWND hwnd, bool flipped);

LONG_PTR GetWindowLong(HWND hwnd, int index);
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);

HWND GetDlgItem(HWND hwnd, int id);
BOOL GetDlgItemText(HWND hwnd, int id, char* buf, int len);
BOOL SetDlgItemText(HWND hwnd, int id, const char* text);
int GetWindowTextLength(HWND hwnd);
int GetClassName(HWND hwnd, char* buf, int len);
void WINLAYER_SetClassName(HWND hwnd, const char* name);  // keeps the pointer, not a copy

// The message entry of a window record: runs two-step destruction on the first WM_DESTROY and
// refuses everything once destroyed. The caller holds a reference to the record.
LRESULT WINLAYER_Internal_MessageEntry(WinLayerWindow& window, UINT msg, WPARAM wParam,
                                       LPARAM lParam);
