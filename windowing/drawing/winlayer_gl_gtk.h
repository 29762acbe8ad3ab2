#pragma once
// GL contexts of window views on GDK, shared by the GTK files of the layer only. Main thread
// only.

#include <gtk/gtk.h>

// Around a view's paint: its GL context current on its framebuffer, which is then drawn in.
void WinLayerGLPaintBegin(GtkWidget* widget);
void WinLayerGLPaintEnd(GtkWidget* widget, cairo_t* cr);
