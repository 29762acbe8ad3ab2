// The page's web view draws a drop-down list's menu with the toolkit's theme, which is light by
// default: a white list over the dark page. The theme's focus ring is all but invisible on it.
#include <gtk/gtk.h>

#include "app/window/ToolkitLook.h"

namespace plugin {

void PreferDarkToolkit() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

namespace {

gboolean ShowDialogFocus(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  auto* widget = count > 0 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
  if (GTK_IS_DIALOG(widget)) gtk_window_set_focus_visible(GTK_WINDOW(widget), TRUE);
  return TRUE;
}

}  // namespace

void ShowToolkitFocus() {
  static GtkCssProvider* provider = nullptr;
  GdkScreen* screen = gdk_screen_get_default();
  if (provider || !screen) return;
  // A dialog of the toolkit shows where the keyboard is from the start, not after the first
  // key: a message box's Enter button (Yes of "Screenshot Saved") is ringed as it opens. The
  // toolkit hides the focus of a window without a parent until a key is pressed in it, and
  // decides so as the window maps: it is shown once the window is on screen.
  g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, ShowDialogFocus,
                             nullptr, nullptr);
  provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      provider, "*:focus { outline: 2px solid #eef0f3; outline-offset: -4px; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace plugin
