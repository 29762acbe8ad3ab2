#pragma once
// Top-level windows beyond dialogs: frames around existing views, window levels and how far an
// owned window sits above its owner. A top-level window is known by its content view's handle.
// Main thread only.

#include <utility>
#include <vector>

#include "windowing/system/winlayer_types.h"

// Puts view, a child view of the layer, into a new top-level window of the style
// (WINLAYER_FRAME_* bits) owned by owner's window: view's handle then stands for the window,
// which shows once ShowWindow shows it. Null for anything but a child view of the layer.
HWND WINLAYER_CreateModelessFrameForWindow(HWND view, HWND owner, unsigned style);

// The level of the handle's window (0 normal; above 0 stays above normal windows): the previous
// one, 0 when the handle has no window.
int WINLAYER_SetWindowLevel(HWND hwnd, int level);
// While the application is active, an owned window sits this many levels above its owner + 1.
int WINLAYER_GetWindowWantRaiseAmt(HWND hwnd);
void WINLAYER_SetWindowWantRaiseAmt(HWND hwnd, int amount);
// 1: owned windows take their owner's level + 1 (+ their raise amount while the application
// is active); else levels stay as set.
extern int WINLAYER_owned_windows_levelincrease;

// ---- shared with the toolkit half and tests --------------------------------------------------

struct WinLayerLevelHooks {
  bool (*isAppActive)() = nullptr;
  void (*apply)(HWND window, int level) = nullptr;  // a level changed
};
void WINLAYER_Internal_SetLevelHooks(const WinLayerLevelHooks& hooks);
int WINLAYER_Internal_WindowLevel(HWND window);
// An owned window came to owner.
void WINLAYER_Internal_OwnedWindowAdded(HWND owner, HWND owned);
// Owned windows, and theirs, take owner's level + 1 (less 1 while the application is inactive).
void WINLAYER_Internal_ResetOwnedWindowLevels(HWND owner);
// The application became active or inactive: every owned window's level is set again.
void WINLAYER_Internal_ApplicationActivationChanged();
// Windows whose level is not normal, lowest level first.
std::vector<std::pair<HWND, int>> WINLAYER_Internal_LeveledWindows();
// A destroyed window's level and raise amount go.
void WINLAYER_Internal_ForgetLevel(HWND window);
