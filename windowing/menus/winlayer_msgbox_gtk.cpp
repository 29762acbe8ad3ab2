// Message boxes on GTK: a modal message dialog in a nested loop, where timers and posted
// messages keep arriving.
#include <gtk/gtk.h>

#include "windowing/menus/winlayer_msgbox.h"
#include "windowing/windows/winlayer_gtk_internal.h"

int MessageBox(HWND, const char* text, const char* caption, UINT type) {
  const WinLayerMessageBoxButtons b = WINLAYER_Internal_MessageBoxButtons(type);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", text ? text : "");
  gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
  gtk_window_set_deletable(GTK_WINDOW(dialog), b.closeId != 0);
  for (int id : {b.otherId, b.alternateId, b.defaultId}) {
    if (id) gtk_dialog_add_button(GTK_DIALOG(dialog), WINLAYER_Internal_ButtonTitle(id), id);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), b.defaultId);
  g_object_ref(dialog);
  int answer = 0;
  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response > 0) {
      answer = response;
      break;
    }
    // Closed (window button or Escape): a box without a way out asks again, unless it is gone.
    if (b.closeId || response == GTK_RESPONSE_NONE) {
      answer = b.closeId;
      break;
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return answer;
}
