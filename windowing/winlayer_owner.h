#pragma once
// Owned top-level windows: an owned window stays above its owner and goes when its owner is
// destroyed. Windows are known by their content views' handles. Main thread only.

#include <vector>

#include "windowing/winlayer_types.h"

// Makes owner (null: none) the owner of window. Refused (false) when it would close a cycle:
// the owner, or one of its own owners, is the window itself.
bool WINLAYER_Internal_SetOwner(HWND window, HWND owner);
HWND WINLAYER_Internal_GetOwner(HWND window);
// The windows window owns, most recently added first.
std::vector<HWND> WINLAYER_Internal_OwnedWindows(HWND window);
// Leaves its owner's list and lets its own owned windows go without an owner.
void WINLAYER_Internal_ForgetOwner(HWND window);
