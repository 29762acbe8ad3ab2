#pragma once
// Dialog views that live inside a toolkit dialog (a chooser's extra part) rather than in a
// window of the layer. Shared by the GTK files of the layer only. Main thread only.

#include <gtk/gtk.h>

#include "windowing/windows/winlayer_dlgres.h"

typedef void (*WinLayerPlaceView)(GtkWidget* view, gpointer where);

// A dialog view made from the resource, handed to place(view, where) and shown before it hears
// WM_INITDIALOG; null when the id is not in the list. DestroyWindow takes it out again.
HWND WinLayerCreatePlacedDialog(WINLAYER_DialogResourceIndex* head, uint64_t resid,
                                WinLayerPlaceView place, gpointer where, DLGPROC dlgproc,
                                LPARAM param);
