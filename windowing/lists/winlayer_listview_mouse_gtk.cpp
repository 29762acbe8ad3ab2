// Pointer and keyboard selection of list views on GTK: presses on rows go to the list's own
// mouse handling (which selects), the view's own selection only follows keys.
#include <cmath>

#include "windowing/lists/winlayer_listview_gtk.h"
#include "windowing/windows/winlayer_gtk_internal.h"

namespace {

// Turns the GTK signals of a list's view into calls on the list itself. The handlers receive the
// window handle, look the list up afresh through Find, convert the event's point with TablePoint
// and then call the matching list function inside WinLayerGuard. Presses on rows are answered with
// TRUE, so GTK does not select by itself; what the view still selects on its own arrives in
// OnSelectionChanged, which stays quiet while the list is syncing. OnPress and OnRelease share
// g_last, so a release carries the click count of its press. The handle and the view must exist
// before WinLayerConnectListEvents runs.
struct LastPress {
  HWND list = nullptr;
  guint32 time = 0;
  double x = 0, y = 0;
  int count = 0;
};
// One record serves all lists: a press in another list fails the handle comparison and starts
// again at 1.
LastPress g_last;

// Null both when the handle names no list and when the list is not the GTK kind. The pointer comes
// out of ref, so callers keep ref for as long as they use it.
WinLayerGtkList* Find(gpointer data, WinLayerListRef* ref) {
  *ref = WinLayerFindList(static_cast<HWND>(data));
  return ref->list ? dynamic_cast<WinLayerGtkList*>(ref->list) : nullptr;
}

// Call it once per press, because it overwrites g_last. With an interval of 400, presses at 1000,
// 1300 and 1800 ms on one spot count 1, 2, 1: each is measured against the press just before it,
// not the first of the run.
int CountClick(HWND list, const GdkEventButton* e) {
  int interval = 400, distance = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval,
               "gtk-double-click-distance", &distance, nullptr);
  // The unsigned subtraction stays right when the 32-bit event time wraps round. Root coordinates
  // keep the distance independent of the window that was hit.
  const bool again =
      g_last.list == list && e->time - g_last.time <= static_cast<guint32>(interval) &&
      std::fabs(e->x_root - g_last.x) <= distance && std::fabs(e->y_root - g_last.y) <= distance;
  // The new value is built before it is assigned, so g_last.count is still the previous press's
  // count here.
  g_last = {list, e->time, e->x_root, e->y_root, again ? g_last.count + 1 : 1};
  return g_last.count;
}

// The event's point in the table's coordinates; false outside the rows' window (the header).
bool TablePoint(WinLayerGtkList& list, GdkWindow* window, double x, double y,
                WinLayerListMouse* m) {
  if (window != gtk_tree_view_get_bin_window(list.view)) return false;
  int tx = 0, ty = 0;
  gtk_tree_view_convert_bin_window_to_tree_coords(list.view, static_cast<int>(x),
                                                  static_cast<int>(y), &tx, &ty);
  m->x = tx;
  // Tree coordinates start at the first row and include scrolling; adding the header makes y count
  // from the header's top. Scrolled by 40 with a header of 24, a point 10 below the visible top
  // gives 50 + 24 = 74.
  m->y = ty + list.ViewHeaderHeight();
  return true;
}

void Modifiers(guint state, WinLayerListMouse* m) {
  m->control = (state & GDK_CONTROL_MASK) != 0;
  m->toggle = m->control;  // the Command key's stand-in adds rows
  m->shift = (state & GDK_SHIFT_MASK) != 0;
}

gboolean OnPress(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  // GTK sends a double press in addition to the ordinary second press; letting it through would
  // count that click twice.
  if (e->type != GDK_BUTTON_PRESS) return TRUE;  // clicks are counted here
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  WinLayerListMouse m;
  if (!list || !TablePoint(*list, e->window, e->x, e->y, &m)) return FALSE;
  m.clickCount = CountClick(list->handle, e);
  Modifiers(e->state, &m);
  // Returning TRUE keeps the view's own press handling from running, so the focus has to be taken
  // here.
  gtk_widget_grab_focus(widget);
  if (e->button == 1)
    WinLayerGuard("list press", [&] { WinLayerListMouseDown(*ref.record, *list, m); });
  return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  WinLayerListMouse m;
  if (!list || !TablePoint(*list, e->window, e->x, e->y, &m)) return FALSE;
  m.clickCount = g_last.list == list->handle ? g_last.count : 1;
  Modifiers(e->state, &m);
  WinLayerGuard("list release", [&] {
    if (e->button == 1) {
      WinLayerListMouseUp(*ref.record, *list, m);
      // The record may be gone once the parent has heard of the click.
      WinLayerListRef again;
      // The handle is looked up again because list may dangle after the call above.
      if (WinLayerGtkList* still = Find(data, &again))
        still->PlaceCursor(still->model.SelectedRow());
    } else if (e->button == 3)
      WinLayerListRightMouseUp(*ref.record, *list, m);
  });
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  if (!(e->state & GDK_BUTTON1_MASK)) return FALSE;
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  WinLayerListMouse m;
  if (!list || !TablePoint(*list, e->window, e->x, e->y, &m)) return FALSE;
  Modifiers(e->state, &m);
  WinLayerGuard("list drag", [&] { WinLayerListMouseDragged(*ref.record, *list, m); });
  return TRUE;
}

// The view moved its selection by a key: the rows follow.
void OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  if (!list || list->syncing) return;
  std::set<int> rows;
  GList* paths = gtk_tree_selection_get_selected_rows(selection, nullptr);
  for (GList* l = paths; l; l = l->next)
    rows.insert(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(l->data))[0]);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(list->view, &cursor, nullptr);
  const int last = cursor ? gtk_tree_path_get_indices(cursor)[0] : -1;
  if (cursor) gtk_tree_path_free(cursor);
  // GTK may emit this signal when nothing really changed; the parent must not get a notice for
  // that.
  if (rows == list->model.Selection()) return;
  // A list that selects one row keeps the cursor's row: rows 2, 3 and 4 with the cursor on 4
  // become just 4.
  if (!list->ExtendsSelection() && rows.size() > 1) rows = {last};
  // The model is updated before the notice, so a parent that asks for the selection while
  // answering sees the new one.
  list->model.SetSelection(std::move(rows), last);
  WinLayerGuard("list selection", [&] { WinLayerListUserSelectionChanged(*ref.record, *list); });
}

gboolean OnMenuKey(GtkWidget*, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  if (!list) return FALSE;
  WinLayerGuard("list menu key", [&] { WinLayerListMenuKey(*ref.record, *list); });
  return TRUE;
}

// A list box or a list without columns of its own keeps its one column as wide as the view.
void OnSizeAllocate(GtkWidget*, GdkRectangle* area, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = Find(data, &ref);
  const bool single = list && (list->IsListBox() || !(list->listStyle & LVS_REPORT));
  if (!single || list->columns.size() != 1 || area->width <= 1) return;
  // Setting a column's width makes GTK lay the view out again, which leads back here; this
  // comparison ends the cycle.
  if (static_cast<int>(list->columns[0].width) == area->width) return;
  list->columns[0].width = area->width;
  GtkTreeViewColumn* column = gtk_tree_view_get_column(list->view, 0);
  // Its rectangle adds the space between cells; the view shows no horizontal scroll bar.
  if (column)
    gtk_tree_view_column_set_fixed_width(
        column, area->width + static_cast<int>(WinLayerListView::kIntercellWidth));
}

}  // namespace

// The handlers get the handle rather than the list's address, so a signal that comes after the
// list has gone finds nothing instead of a dangling pointer.
void WinLayerConnectListEvents(WinLayerGtkList& list) {
  GtkWidget* view = GTK_WIDGET(list.view);
  gtk_widget_add_events(view,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnPress), list.handle);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnRelease), list.handle);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), list.handle);
  g_signal_connect(view, "popup-menu", G_CALLBACK(OnMenuKey), list.handle);
  g_signal_connect(view, "size-allocate", G_CALLBACK(OnSizeAllocate), list.handle);
  g_signal_connect(gtk_tree_view_get_selection(list.view), "changed",
                   G_CALLBACK(OnSelectionChanged), list.handle);
}
