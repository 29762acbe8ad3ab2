// The editor's views hold fixed size requests (the page's designed size); here they give them up
// and each takes its parent's whole allocation instead: the client area's for the holder, the
// holder's for the web view.
#include <gtk/gtk.h>

#include "app/window/EditorFill.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace plugin {
namespace {

// GWL_STYLE's sizable frame.
constexpr LONG kSizableFrame = 0x40000;

void StretchChildren(GtkWidget* parent, GtkAllocation* allocation, gpointer) {
  // A parent with a window of its own places its children in it, from its corner.
  GtkAllocation whole = *allocation;
  if (gtk_widget_get_has_window(parent)) whole.x = whole.y = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  for (GList* child = children; child; child = child->next)
    if (gtk_widget_get_visible(GTK_WIDGET(child->data)))
      gtk_widget_size_allocate(GTK_WIDGET(child->data), &whole);
  g_list_free(children);
}

// The widget and the containers below it, down to the web view, size by their parents.
void Follow(GtkWidget* widget, int depth) {
  gtk_widget_set_size_request(widget, -1, -1);
  if (!GTK_IS_CONTAINER(widget) || depth == 0) return;
  g_signal_connect_after(widget, "size-allocate", G_CALLBACK(StretchChildren), nullptr);
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next)
    Follow(GTK_WIDGET(child->data), depth - 1);
  g_list_free(children);
}

}  // namespace

void FillClientArea(HWND window) {
  auto* area = static_cast<GtkWidget*>(WINLAYER_GetNativeView(window));
  if (!area || !GTK_IS_CONTAINER(area)) return;
  SetWindowLong(window, GWL_STYLE, GetWindowLong(window, GWL_STYLE) | kSizableFrame);
  // The area, the editor's holder, the web view.
  Follow(area, 2);
  gtk_widget_queue_resize(area);
}

}  // namespace plugin
