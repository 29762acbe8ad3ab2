// Top-level window looks on GTK.
#include <gtk/gtk.h>

#include "windowing/shell/winlayer_winattr.h"
#include "windowing/windows/winlayer_gtk_internal.h"

namespace {

// Must stay equal to the class in the style rule below, or the rule matches no window.
constexpr char kNoShadowClass[] = "winlayer-no-shadow";

// Without a recorded top level it climbs from the widget. GTK then returns the topmost ancestor
// even when that is no window, hence the type check.
GtkWindow* WindowOf(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget) return nullptr;
  GtkWidget* top = w->toplevel ? w->toplevel : gtk_widget_get_toplevel(w->widget);
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void InstallNoShadowStyle(GdkScreen* screen) {
  static GdkScreen* installedOn = nullptr;
  // The rule covers a whole screen, so adding it again for each window would only pile up
  // providers.
  if (!screen || screen == installedOn) return;
  installedOn = screen;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider, "window.winlayer-no-shadow decoration { box-shadow: none; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference, so the provider lives on.
  g_object_unref(provider);
}

}  // namespace

void SetTransparent(HWND hwnd) {
  GtkWindow* win = WindowOf(hwnd);
  if (!win) return;
  GtkWidget* top = GTK_WIDGET(win);
  // Stops GTK from painting the theme's background, also where no alpha visual exists.
  gtk_widget_set_app_paintable(top, TRUE);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(top));
  if (!rgba || gtk_widget_get_visual(top) == rgba) return;
  // A visual is chosen when the window is made: a made window is made again.
  const bool shown = gtk_widget_get_visible(top);
  const bool made = gtk_widget_get_realized(top);
  // Both states were read first because these calls change them. GTK accepts a new visual only
  // while the widget is unrealized, so showing comes last.
  if (shown) gtk_widget_hide(top);
  if (made) gtk_widget_unrealize(top);
  gtk_widget_set_visual(top, rgba);
  if (shown) gtk_widget_show(top);
}

void WINLAYER_SetWindowShadow(HWND hwnd, bool shadow) {
  GtkWindow* win = WindowOf(hwnd);
  if (!win) return;
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(win));
  if (shadow) {
    // The installed rule can stay: without the class it no longer matches this window.
    gtk_style_context_remove_class(style, kNoShadowClass);
    return;
  }
  InstallNoShadowStyle(gtk_widget_get_screen(GTK_WIDGET(win)));
  gtk_style_context_add_class(style, kNoShadowClass);
}
