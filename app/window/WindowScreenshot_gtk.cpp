// A window's picture with the page drawn in: the layer draws the window, and the web view
// gives the page's pixels itself, which the layer's drawing leaves white while WebKit
// composites.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/window/Screenshots.h"
#include "windowing/system/winlayer_atomicfile.h"
#include "windowing/windows/winlayer_wnd.h"

namespace plugin {
namespace {

struct PendingShot {
  std::string path;
  ScreenshotDone done;
  GtkWidget* area = nullptr;  // the window's client area; a reference is held
  int x = 0;                  // the web view's place in it
  int y = 0;
};

void FindWebView(GtkWidget* widget, gpointer found) {
  auto** result = static_cast<GtkWidget**>(found);
  if (*result) return;
  if (WEBKIT_IS_WEB_VIEW(widget) && gtk_widget_get_mapped(widget)) {
    *result = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), FindWebView, found);
}

// Paints the page over the saved window picture and writes the file again.
bool DrawPageInto(const PendingShot& shot, cairo_surface_t* page) {
  GError* error = nullptr;
  GdkPixbuf* window = gdk_pixbuf_new_from_file(shot.path.c_str(), &error);
  if (!window) {
    g_clear_error(&error);
    return false;
  }
  const int width = gdk_pixbuf_get_width(window);
  const int height = gdk_pixbuf_get_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, window, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, page, shot.x, shot.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  g_object_unref(window);
  GdkPixbuf* combined = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  cairo_surface_destroy(surface);
  if (!combined) return false;
  gchar* png = nullptr;
  gsize size = 0;
  const gboolean encoded =
      gdk_pixbuf_save_to_buffer(combined, &png, &size, "png", nullptr, nullptr);
  g_object_unref(combined);
  const bool written = encoded && WINLAYER_WriteFileAtomically(shot.path.c_str(), png, size);
  g_free(png);
  return written;
}

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingShot> shot(static_cast<PendingShot*>(data));
  GError* error = nullptr;
  cairo_surface_t* page =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Without the page's pixels the window's own picture stays as it was written.
  bool saved = true;
  if (page) {
    saved = DrawPageInto(*shot, page);
    cairo_surface_destroy(page);
  } else {
    // Said, so that a picture showing the window without its page can be told apart.
    std::fprintf(stderr,
                 "Stompforge: the page could not be pictured (%s); the screenshot shows the window "
                 "without it\n",
                 error ? error->message : "no reason given");
    g_clear_error(&error);
  }
  g_object_unref(shot->area);
  ScreenshotDone done = std::move(shot->done);
  shot.reset();
  if (done) done(saved);
}

}  // namespace

void SaveWindowScreenshot(HWND view, const char* path, ScreenshotDone done) {
  if (!view || !path || !*path || !WINLAYER_SaveWindowPng(view, path)) {
    if (done) done(false);
    return;
  }
  auto* area = static_cast<GtkWidget*>(WINLAYER_GetNativeView(view));
  GtkWidget* webView = nullptr;
  if (area) FindWebView(area, &webView);
  if (!webView) {
    if (done) done(true);
    return;
  }
  auto shot = std::make_unique<PendingShot>();
  shot->path = path;
  shot->done = std::move(done);
  shot->area = GTK_WIDGET(g_object_ref(area));
  gtk_widget_translate_coordinates(webView, area, 0, 0, &shot->x, &shot->y);
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(webView), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, shot.release());
}

}  // namespace plugin
