// The page's web view draws a drop-down list's menu with the toolkit's theme, which is light by
// default: a white list over the dark page.
#include <gtk/gtk.h>

#include "app/ToolkitLook.h"

namespace plugin {

void PreferDarkToolkit() {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace plugin
