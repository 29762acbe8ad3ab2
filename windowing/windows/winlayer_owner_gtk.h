#pragma once
// Owned windows on GTK, shared by the GTK files of the layer only. Main thread only.

#include <memory>

#include "windowing/windows/winlayer_gtk_internal.h"

// The content view of the top-level window that holds hwnd, or null.
std::shared_ptr<WinLayerGtkWindow> WinLayerTopLevelOf(HWND hwnd);
// A new top-level window made with a parent: the parent's window owns it.
void WinLayerTakeOwner(WinLayerGtkWindow& w, HWND parent);
// A top-level window going: its owned windows are destroyed first and it leaves its owner.
void WinLayerDestroyOwned(HWND content);
