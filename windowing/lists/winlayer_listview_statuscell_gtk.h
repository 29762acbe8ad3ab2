#pragma once
// The renderer of a list's status cells (GTK files of the list only): the status image list's
// entry drawn before a cell's text.

#include <gtk/gtk.h>

// A floating renderer to pack before a column's text: as wide as a row is high plus 2, so the
// text starts that far right while the renderer is visible.
GtkCellRenderer* WinLayerNewStatusCell(int rowHeight);
// The image the renderer draws next (an image surface, referenced while kept; null for none).
void WinLayerStatusCellSetImage(GtkCellRenderer* renderer, cairo_surface_t* image);
