#pragma once
// The cell renderer of owner-drawn list-box rows (GTK files of the list only).

#include <gtk/gtk.h>

#include "windowing/system/winlayer_types.h"

// A floating renderer whose rows the list's parent draws through WM_DRAWITEM.
GtkCellRenderer* WinLayerNewOwnerDrawnCell(HWND list, int height);
// The row the renderer draws next (set by the column's cell function).
void WinLayerOwnerDrawnCellSetRow(GtkCellRenderer* renderer, int row);
