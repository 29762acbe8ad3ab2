#include <gtk/gtk.h>

#include "app/window/ModalDialogs.h"
#include "framework/WebKitWebViews_gtk.h"

namespace plugin {

void EndModalDialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    // A message box answers its close id (or none) to this, a chooser returns no choice.
    if (GTK_IS_DIALOG(widget) && gtk_window_get_modal(GTK_WINDOW(widget)) &&
        gtk_widget_get_visible(widget)) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_NONE);
    }
  }
  g_list_free(windows);
}

void InstallWebViews() {
  gtk::InstallWebKitWebViews();
}

}  // namespace plugin
