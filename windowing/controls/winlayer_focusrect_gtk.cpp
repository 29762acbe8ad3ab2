// The focus rectangle: a half-transparent grey popup above its owner that the pointer passes
// through.
#include <algorithm>
#include <cstdlib>

#include "windowing/controls/winlayer_ctl.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_owner_gtk.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

constexpr double kAlpha = 0.5;

gboolean DrawGrey(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  return TRUE;
}

// An empty region takes no pointer input at all; passing null would instead remove the shape and
// catch clicks again.
void PassPointerThrough(GtkWidget* window, gpointer) {
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, none);
  cairo_region_destroy(none);
}

// A client point of the view in y-down screen coordinates.
void ToScreen(HWND view, int x, int y, int* sx, int* sy) {
  // ClientToScreen gives y up from the bottom while GTK counts down from the top: on a screen 1000
  // high, 300 becomes 700.
  POINT p{x, y};
  ClientToScreen(view, &p);
  *sx = p.x;
  *sy = static_cast<int>(WinLayerScreenHeight()) - p.y;
}

void Close(void** slot) {
  if (*slot) gtk_widget_destroy(GTK_WIDGET(*slot));
  *slot = nullptr;
}

}  // namespace

// The slot keeps the popup between calls: the first call makes it, later ones move it, and a null
// rectangle destroys it and clears the slot. With hwnd the rectangle is in client coordinates,
// without it in screen coordinates.
void WINLAYER_DrawFocusRect(HWND hwnd, const RECT* r, void** slot) {
  if (!slot) return;
  if (!r) {
    Close(slot);
    return;
  }
  GtkWindow* owner = nullptr;
  GdkRectangle frame;
  if (hwnd) {
    auto view = WinLayerFindGtk(hwnd);
    auto top = WinLayerTopLevelOf(hwnd);
    // An existing popup stays as it is when the view or its top level cannot be found.
    if (!view || !top) return;
    owner = GTK_WINDOW(top->toplevel);
    int x1, y1, x2, y2;
    ToScreen(hwnd, r->left, r->top, &x1, &y1);
    ToScreen(hwnd, r->right, r->bottom, &x2, &y2);
    // The corners may come out in either order after the flip, hence the minimum and absolute
    // values.
    frame = GdkRectangle{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
  } else {
    // Screen coordinates, y up.
    const int height = std::abs(r->bottom - r->top);
    const int yUp = std::min(r->top, r->bottom);
    // On a screen 1000 high, a rectangle from 100 to 300 has its GTK top at 1000 - 100 - 200 =
    // 700.
    frame = GdkRectangle{r->left, static_cast<int>(WinLayerScreenHeight()) - yUp - height,
                         r->right - r->left, height};
  }
  // The popup is tied to one owner when made, so another owner needs a new one.
  if (*slot && gtk_window_get_transient_for(GTK_WINDOW(*slot)) != owner) Close(slot);
  if (!*slot) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_set_opacity(window, kAlpha);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    GtkWidget* content = gtk_drawing_area_new();
    g_signal_connect(content, "draw", G_CALLBACK(DrawGrey), nullptr);
    gtk_container_add(GTK_CONTAINER(window), content);
    g_signal_connect(window, "realize", G_CALLBACK(PassPointerThrough), nullptr);
    if (owner) {
      gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    } else {
      gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    }
    *slot = window;
  }
  GtkWindow* window = GTK_WINDOW(*slot);
  gtk_window_move(window, frame.x, frame.y);
  // An empty rectangle still gets one pixel each way. The request sets the minimum size, and the
  // resize then shrinks a popup left larger by an earlier call.
  gtk_widget_set_size_request(GTK_WIDGET(window), std::max(frame.width, 1),
                              std::max(frame.height, 1));
  gtk_window_resize(window, std::max(frame.width, 1), std::max(frame.height, 1));
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_queue_draw(GTK_WIDGET(window));
}
