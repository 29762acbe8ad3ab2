// The least a program needs to show the page: a plain GTK window of the main window's client
// size holding the framework's web view, which loads "index.html" from the "resources" folder
// beside the binary. At the page's first finished load it saves the window as the program's
// screenshots are saved (the window drawn into memory and written, then the page's own
// snapshot drawn over it and written again) to the path given as its argument, and ends.
// With "--first-state PATH" it instead waits for the page's mark of its first drawn state,
// as the program's benchmark build does, writes an empty file there and ends.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/app/FirstStateMark.h"
#include "framework/IWebView.h"
#include "framework/WebKitWebViews_gtk.h"
#include "windowing/system/winlayer_atomicfile.h"

namespace {

constexpr int kWidth = 933;
constexpr int kHeight = 672;

std::string gPath;
bool gFirstState = false;
GtkWidget* gWindow = nullptr;
GtkWidget* gWebView = nullptr;
int gStatus = 1;

bool WritePng(GdkPixbuf* pixbuf) {
  gchar* png = nullptr;
  gsize size = 0;
  const gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  const bool written = encoded && WINLAYER_WriteFileAtomically(gPath.c_str(), png, size);
  g_free(png);
  return written;
}

bool SaveWindow() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(gWindow, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kWidth, kHeight);
  cairo_surface_destroy(surface);
  if (!pixbuf) return false;
  const bool written = WritePng(pixbuf);
  g_object_unref(pixbuf);
  return written;
}

void OnSnapshot(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  cairo_surface_t* page =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  g_clear_error(&error);
  GdkPixbuf* window = gdk_pixbuf_new_from_file(gPath.c_str(), nullptr);
  if (page && window) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, window, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, page, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GdkPixbuf* combined = gdk_pixbuf_get_from_surface(surface, 0, 0, kWidth, kHeight);
    cairo_surface_destroy(surface);
    if (combined) {
      gStatus = WritePng(combined) ? 0 : 1;
      g_object_unref(combined);
    }
  }
  if (window) g_object_unref(window);
  if (page) cairo_surface_destroy(page);
  gtk_main_quit();
}

class BareWebView final : public plugin::IWebView {
 public:
  void OnWebContentLoaded() override {
    if (saved_) return;
    saved_ = true;
    if (gFirstState) {
      plugin::bench::PollFirstStateDrawn(*this, gPath, [] {
        gStatus = 0;
        gtk_main_quit();
      });
      return;
    }
    if (!SaveWindow()) {
      gtk_main_quit();
      return;
    }
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(gWebView), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, nullptr);
  }

 private:
  bool saved_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  gFirstState = argc == 3 && std::strcmp(argv[1], "--first-state") == 0;
  if (argc != 2 && !gFirstState) {
    std::fprintf(stderr, "usage: %s PNG | --first-state PATH\n", argv[0]);
    return 2;
  }
  gPath = argv[argc - 1];
  gtk_init(&argc, &argv);
  plugin::gtk::InstallWebKitWebViews();
  gWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(gWindow), "Stompforge");
  gtk_window_set_resizable(GTK_WINDOW(gWindow), FALSE);
  gtk_widget_set_size_request(gWindow, kWidth, kHeight);
  {
    BareWebView view;
    gWebView = static_cast<GtkWidget*>(view.OpenWebView(nullptr, 0, 0, kWidth, kHeight));
    if (!gWebView) return 1;
    gtk_container_add(GTK_CONTAINER(gWindow), gWebView);
    view.LoadFile("index.html", "Stompforge");
    gtk_widget_show_all(gWindow);
    gtk_main();
    view.CloseWebView();
  }
  gtk_widget_destroy(gWindow);
  return gStatus;
}
