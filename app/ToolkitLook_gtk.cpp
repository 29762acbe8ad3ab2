// The page's web view draws a drop-down list's menu with the toolkit's theme, which is light by
// default: a white list over the dark page. The theme's focus ring is all but invisible on it.
#include <gtk/gtk.h>

#include "app/ToolkitLook.h"

namespace plugin {

void PreferDarkToolkit() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void ShowToolkitFocus() {
  static GtkCssProvider* provider = nullptr;
  GdkScreen* screen = gdk_screen_get_default();
  if (provider || !screen) return;
  provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider, "*:focus { outline: 2px solid #eef0f3; outline-offset: -4px; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace plugin
