#pragma once
// What the application shell's start-up installs from this folder on GTK. Shared by the GTK
// files of the layer only. Main thread only.

#include <gtk/gtk.h>

// Registers the makers of every kind of control with the factory.
void WinLayerInstallControls();
// The application's key filter: true when the key was consumed.
bool WinLayerFilterKeyEvent(GdkEventKey* event);
