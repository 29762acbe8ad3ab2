#pragma once
// The clipboard and file drops on GTK, shared by the GTK files of the layer only. Main thread
// only.

struct WinLayerGtkWindow;

// The clipboard over GTK's CLIPBOARD selection.
void WinLayerInstallPasteboard();
// Lets the view take file drops; before it is realized.
void WinLayerConnectDrop(WinLayerGtkWindow& w);
