// A window's drawn client area as a PNG file.
#include <gtk/gtk.h>

#include "windowing/system/winlayer_atomicfile.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_wnd.h"

bool WINLAYER_SaveWindowPng(HWND hwnd, const char* path) {
  if (!path || !*path) return false;
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->destroyState) return false;
  GtkWidget* top = gtk_widget_get_toplevel(w->widget);
  if (!GTK_IS_WINDOW(top) || !gtk_widget_get_mapped(top) || !gtk_widget_get_mapped(w->widget)) {
    return false;
  }
  const int width = gtk_widget_get_allocated_width(w->widget);
  const int height = gtk_widget_get_allocated_height(w->widget);
  if (width < 1 || height < 1) return false;

  // Drawing the window into memory, rather than reading the screen, is not spoiled by other
  // windows lying on top of it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(w->widget, top, 0, 0, &x, &y);
  cairo_translate(cr, -x, -y);
  gtk_widget_draw(top, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  if (!pixbuf) return false;

  gchar* png = nullptr;
  gsize size = 0;
  const gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  const bool written = encoded && WINLAYER_WriteFileAtomically(path, png, size);
  g_free(png);
  return written;
}
