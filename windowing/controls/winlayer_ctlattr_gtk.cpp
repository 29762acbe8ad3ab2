// Fitted sizes, editing menus and hiding the application.
#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Only null or non-null counts: the key holds the pointer 1 while the menu is refused and is
// cleared to null when it is allowed again.
constexpr char kNoMenuKey[] = "winlayer-no-context-menu";

bool MenuRefused(GtkWidget* widget) {
  return g_object_get_data(G_OBJECT(widget), kNoMenuKey) != nullptr;
}

// Answering TRUE for the right button's press ends its handling, so GTK does not go on to open its
// menu; other presses pass through.
gboolean OnPress(GtkWidget* widget, GdkEventButton* ev, gpointer) {
  return ev->type == GDK_BUTTON_PRESS && ev->button == 3 && MenuRefused(widget);
}

// The keyboard's way to the menu raises this signal without a button press, so it needs its own
// refusal.
gboolean OnPopupMenu(GtkWidget* widget, gpointer) {
  return MenuRefused(widget);
}

// Walks down to the text widgets themselves, since the handlers look for the mark on the widget
// that got the event. The forall call also visits a container's internal children, which a plain
// child list would leave out.
void SetRefused(GtkWidget* widget, bool disable) {
  if (GTK_IS_ENTRY(widget) || GTK_IS_TEXT_VIEW(widget)) {
    g_object_set_data(G_OBJECT(widget), kNoMenuKey, disable ? GINT_TO_POINTER(1) : nullptr);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { SetRefused(child, data != nullptr); },
        disable ? GINT_TO_POINTER(1) : nullptr);
  }
}

}  // namespace

void WinLayerConnectContextMenuSwitch(GtkWidget* text) {
  g_signal_connect(text, "button-press-event", G_CALLBACK(OnPress), nullptr);
  g_signal_connect(text, "popup-menu", G_CALLBACK(OnPopupMenu), nullptr);
}

void WINLAYER_DisableContextMenu(HWND hwnd, bool disable) {
  auto w = WinLayerFindGtk(hwnd);
  if (w && w->widget) SetRefused(w->widget, disable);
}

void WINLAYER_GetDesiredControlSize(HWND hwnd, RECT* r) {
  if (!r) return;
  *r = RECT{};
  auto w = WinLayerFindControl(hwnd);
  if (!w) return;
  int width = 0, height = 0;
  gtk_widget_get_preferred_width(w->widget, nullptr, &width);
  // The height is asked for the natural width just found, because wrapped text grows taller as it
  // gets narrower.
  gtk_widget_get_preferred_height_for_width(w->widget, width, nullptr, &height);
  *r = RECT{0, 0, width, height};
}

void WINLAYER_HideApp() {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_iconify(GTK_WINDOW(l->data));
  }
  g_list_free(tops);
}
