#pragma once
// Owned top-level windows: an owned window stays above its owner and goes when its owner is
// destroyed. Windows are known by their content views' handles. Main thread only.

#include <vector>

#include "windowing/system/winlayer_types.h"

// Makes owner (null: none) the owner of window. Refused (false) when it would close a cycle:
// the owner, or one of its own owners, is the window itself.
bool WINLAYER_Internal_SetOwner(HWND window, HWND owner);
HWND WINLAYER_Internal_GetOwner(HWND window);
// The windows window owns, most recently added first.
std::vector<HWND> WINLAYER_Internal_OwnedWindows(HWND window);
// The windows that own others and have no owner themselves.
std::vector<HWND> WINLAYER_Internal_TopOwners();
// The content view of the layer's top-level window that holds hwnd, or null.
HWND WINLAYER_Internal_TopLevelOf(HWND hwnd);
// Makes owner's window (none when owner has no top-level window of the layer) the owner of
// hwnd's window and tells the toolkit half; false when hwnd has no such window or the change
// would close a cycle.
bool WINLAYER_Internal_ChangeOwner(HWND hwnd, HWND owner);
// The toolkit half hears each owner change made through WINLAYER_Internal_ChangeOwner.
void WINLAYER_Internal_SetOwnerHook(void (*hook)(HWND window, HWND owner));

// Leaves its owner's list and lets its own owned windows go without an owner.
void WINLAYER_Internal_ForgetOwner(HWND window);
