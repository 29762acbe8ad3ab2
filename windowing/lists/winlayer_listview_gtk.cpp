// List views and list boxes on GTK: the maker, the columns and the cell functions.
#include "windowing/lists/winlayer_listview_gtk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/lists/winlayer_listview_odcell_gtk.h"
#include "windowing/lists/winlayer_listview_statuscell_gtk.h"
#include "windowing/windows/winlayer_cursor.h"

namespace {

// Shows a list as a GtkTreeView whose store gives it only a number of rows; texts, images and
// colours are fetched from the plain-code list whenever a cell is drawn. MakeList builds store and
// view, hands them to the window layer and then connects the signals. Callbacks carry the window
// handle rather than a list pointer and look the list up again, so a call that comes after the
// list is gone finds nothing. The list's model, columns and display order are the source, and the
// View methods copy them into the widget. While they do so syncing is raised, and the column
// handlers here ignore the signals that this causes.
constexpr const char* kColumnKey = "winlayer-list-column";
constexpr const char* kStatusKey = "winlayer-status-cell";  // the column's status renderer

// Red is read from bits 16 to 23 and blue from the lowest byte: 0xFF8000 becomes red 1.0, green
// about 0.5, blue 0. Alpha is fixed at 1.
GdkRGBA Rgba(COLORREF c) {
  return GdkRGBA{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1.0};
}

// Null both for an unknown handle and for a list of another kind. The pointer comes out of ref, so
// callers keep ref in scope for as long as they use it.
WinLayerGtkList* FindGtkList(HWND hwnd, WinLayerListRef* ref) {
  *ref = WinLayerFindList(hwnd);
  return ref->list ? dynamic_cast<WinLayerGtkList*>(ref->list) : nullptr;
}

// The path belongs to the caller, who frees it with gtk_tree_path_free. The -1 ends the index
// list, as the store has no nested rows.
GtkTreePath* RowPath(int row) {
  return gtk_tree_path_new_from_indices(row, -1);
}

// One renderer draws the whole column, so a colour set for one row would stay for the next.
// Setting the colour property also turns its flag on, hence only the off case touches the flag.
void SetColour(GtkCellRenderer* r, const char* property, const char* setFlag, bool on, COLORREF c) {
  if (on) {
    const GdkRGBA rgba = Rgba(c);
    g_object_set(r, property, &rgba, nullptr);
  } else {
    g_object_set(r, setFlag, FALSE, nullptr);
  }
}

// Image numbers start at 1 and 0 means none: image 3 reads entry 2 of the image list.
cairo_surface_t* StatusImage(const WinLayerListView& list, int image) {
  HGDIOBJ entry =
      image > 0 ? WINLAYER_Internal_ImageListEntry(list.statusImages, image - 1) : nullptr;
  return entry ? static_cast<cairo_surface_t*>(GetNSImageFromHICON(entry)) : nullptr;
}

// Sets the column's text renderer and, when it has one, its status renderer: the parent is
// asked once a cell.
void CellData(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model,
              GtkTreeIter* iter, gpointer data) {
  WinLayerGuard("list cell", [&] {
    WinLayerListRef ref;
    WinLayerGtkList* list = FindGtkList(static_cast<HWND>(data), &ref);
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // The list's own column index, which stays the same when the user drags the column elsewhere.
    const int col = WinLayerGtkList::ColumnIndexOf(column);
    WinLayerListCellValue value;
    if (list) value = WinLayerListCellValueAt(*ref.record, *list, row, col);
    // Set even when the list was not found: the empty text then replaces what the renderer held
    // from the row drawn before.
    g_object_set(renderer, "text", value.text.c_str(), nullptr);
    // The status renderer has no cell function of its own; it is filled here from the value
    // already fetched for the text.
    auto* status = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(column), kStatusKey));
    if (status) {
      cairo_surface_t* image = list ? StatusImage(*list, value.image) : nullptr;
      WinLayerStatusCellSetImage(status, image);
      // The first column's text is indented even without an image.
      g_object_set(status, "visible", image || col == 0, nullptr);
    }
    if (!list) return;
    const WinLayerCellLook look = WinLayerListCellLook(
        *ref.record, *list, row, col, gtk_widget_has_focus(GTK_WIDGET(list->view)));
    SetColour(renderer, "cell-background-rgba", "cell-background-set", look.hasBack, look.back);
    SetColour(renderer, "foreground-rgba", "foreground-set", look.hasText, look.text);
    if (status)
      SetColour(status, "cell-background-rgba", "cell-background-set", look.hasBack, look.back);
  });
}

// Grid lines of our own: the toolkit's would make every row a pixel taller and take no colour.
gboolean DrawGrid(GtkWidget* widget, cairo_t* cr, gpointer data) {
  // Runs after the tree view's own drawing and returns FALSE so that other handlers still get the
  // signal. The lines are gathered as one path of thin rectangles and filled at the end.
  WinLayerListRef ref;
  WinLayerGtkList* list = FindGtkList(static_cast<HWND>(data), &ref);
  auto* view = GTK_TREE_VIEW(widget);
  // The signal also covers the header's window; the lines belong only to the one that holds the
  // rows.
  if (!list || !list->gridLines ||
      !gtk_cairo_should_draw_window(cr, gtk_tree_view_get_bin_window(view)))
    return FALSE;
  GdkRGBA colour;
  if (list->hasGridColor) {
    colour = Rgba(list->gridColor);
  } else {
    // The theme's grid colour.
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // The style context hands out a copy of the colour, which is freed below once its value is
    // taken.
    GdkRGBA* theme = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "border-top-color", &theme,
                          nullptr);
    colour = theme ? *theme : GdkRGBA{0.8, 0.8, 0.8, 1};
    if (theme) gdk_rgba_free(theme);
  }
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  int top = 0, unused = 0;
  // The rows' window begins below the header, so its y of 0 gives the header's height in widget
  // coordinates. The clip then keeps the lines out of the header.
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &unused, &top);
  cairo_save(cr);
  cairo_rectangle(cr, 0, top, width, height - top);
  cairo_clip(cr);
  gdk_cairo_set_source_rgba(cr, &colour);
  GtkTreePath *first = nullptr, *last = nullptr;
  if (gtk_tree_view_get_visible_range(view, &first, &last)) {
    const int from = gtk_tree_path_get_indices(first)[0];
    const int to = gtk_tree_path_get_indices(last)[0];
    // Only rows on screen are visited, which keeps the cost the same however long the list is.
    for (int row = from; row <= to; ++row) {
      GtkTreePath* path = RowPath(row);
      GdkRectangle area{};
      gtk_tree_view_get_background_area(view, path, nullptr, &area);
      gtk_tree_path_free(path);
      int x = 0, y = 0;
      // The line takes the row's last pixel: a row at y 40 with height 20 gets it at 59, and the
      // row grows no taller.
      gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, area.y + area.height - 1, &x, &y);
      cairo_rectangle(cr, 0, y, width, 1);
    }
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
  }
  GList* columns = gtk_tree_view_get_columns(view);
  for (GList* l = columns; l; l = l->next) {
    auto* column = GTK_TREE_VIEW_COLUMN(l->data);
    if (!gtk_tree_view_column_get_visible(column)) continue;
    // The offset counts from the start of the content: a column at 100 with width 50 gets its line
    // at 149, and the conversion below allows for sideways scrolling.
    const int right =
        gtk_tree_view_column_get_x_offset(column) + gtk_tree_view_column_get_width(column);
    int x = 0, y = 0;
    gtk_tree_view_convert_tree_to_widget_coords(view, right - 1, 0, &x, &y);
    cairo_rectangle(cr, x, top, 1, height - top);
  }
  g_list_free(columns);
  // A single fill paints the crossings once, so a partly transparent theme colour does not get
  // darker where lines meet.
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

// The spacing between cells the list's geometry counts with, whatever the theme says.
}  // namespace

void WinLayerSetIntercellSpacing(GtkTreeView* view) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "treeview { -GtkTreeView-horizontal-separator: 3; "
                                  "-GtkTreeView-vertical-separator: 2; }",
                                  -1, nullptr);
  // Application priority ranks above the theme's, so these values win. The context holds its own
  // reference to the provider, and ours can be dropped.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(view)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

namespace {

// Passes on just the row number; the renderer was given the window handle when ViewColumnsChanged
// made it.
void OwnerDrawnData(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* model,
                    GtkTreeIter* iter, gpointer) {
  GtkTreePath* path = gtk_tree_model_get_path(model, iter);
  WinLayerOwnerDrawnCellSetRow(renderer, gtk_tree_path_get_indices(path)[0]);
  gtk_tree_path_free(path);
}

void OnColumnClicked(GtkTreeViewColumn* column, gpointer data) {
  WinLayerGuard("list column click", [&] {
    WinLayerListRef ref;
    if (FindGtkList(static_cast<HWND>(data), &ref))
      WinLayerListColumnClick(*ref.record, *ref.list, WinLayerGtkList::ColumnIndexOf(column));
  });
}

// A width the user dragged. GTK widens the last column to fill the view, which is not the
// column's own width; a drag of the column's edge sets its fixed width, also while it fills.
void OnColumnFixedWidth(GObject* object, GParamSpec*, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = FindGtkList(static_cast<HWND>(data), &ref);
  auto* column = GTK_TREE_VIEW_COLUMN(object);
  const int index = WinLayerGtkList::ColumnIndexOf(column);
  const int width = gtk_tree_view_column_get_fixed_width(column);
  // While syncing is raised the change comes from our own code and not from a drag. The index is
  // checked because the list's columns may have changed since this GTK column was made.
  if (!list || list->syncing || index < 0 || index >= static_cast<int>(list->columns.size()) ||
      width <= 0)
    return;
  // Takes off the spacing that ViewColumnsChanged adds to the fixed width. Without this a column
  // would grow by kIntercellWidth at each rebuild after a drag.
  list->columns[static_cast<size_t>(index)].width =
      std::max(1.0, width - WinLayerListView::kIntercellWidth);
}

// Reads the order back after the user moved a header. With three columns, dragging the last to the
// front gives 2, 0, 1.
void OnColumnsChanged(GtkTreeView* view, gpointer data) {
  WinLayerListRef ref;
  WinLayerGtkList* list = FindGtkList(static_cast<HWND>(data), &ref);
  if (!list || list->syncing) return;
  GList* all = gtk_tree_view_get_columns(view);
  std::vector<int> order;
  for (GList* l = all; l; l = l->next)
    order.push_back(WinLayerGtkList::ColumnIndexOf(GTK_TREE_VIEW_COLUMN(l->data)));
  g_list_free(all);
  // The order is taken over only when it covers every column; ViewColumnsChanged looks up each
  // entry in columns.
  if (order.size() == list->columns.size()) list->displayOrder = order;
}

// Makes both kinds of list. The row height and style have to be set before the first column goes
// in, because the renderers are sized and chosen from them.
HWND MakeList(const WinLayerMakeArgs& args, bool listBox) {
  auto behaviour = std::make_unique<WinLayerGtkList>();
  // Ownership moves into WinLayerAddScrolledView below; this plain pointer is used afterwards only
  // once a window handle has come back.
  WinLayerGtkList* list = behaviour.get();
  list->listStyle = args.style;
  list->lbMode = listBox ? 1 : 0;
  list->model.ownerData = !listBox && (args.style & LVS_OWNERDATA);
  list->rowHeight =
      WinLayerListRowHeight(WINLAYER_Internal_FontScale(), WINLAYER_Internal_NoSmallFont());
  const RECT frame = WINLAYER_Internal_MakeCoords(args.x, args.y, args.w, args.h);

  // The integer column is a filler that no cell function reads. The list keeps this reference, and
  // the view takes one of its own.
  list->store = gtk_list_store_new(1, G_TYPE_INT);
  list->view = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(list->store)));
  gtk_tree_view_set_headers_visible(list->view, list->HasHeader());
  gtk_tree_view_set_enable_search(list->view, FALSE);
  // Fixed height mode spares GTK from measuring every row, but it demands columns of fixed sizing;
  // ViewColumnsChanged sets that before it appends one.
  gtk_tree_view_set_fixed_height_mode(list->view, TRUE);
  // The view accepts several rows whatever the style says: how many may be selected is settled in
  // the model, and ViewSelectionChanged must be able to show its answer.
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(list->view), GTK_SELECTION_MULTIPLE);
  WinLayerSetIntercellSpacing(list->view);
  const bool report = !listBox && (args.style & LVS_REPORT);
  const HWND h = WinLayerAddScrolledView(args, list->view,
                                         report ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL,
                                         std::move(behaviour), frame);
  if (!h) return nullptr;
  // Needed before any column is made, since ViewColumnsChanged passes the handle to the cell
  // functions and signal handlers.
  list->handle = h;
  g_signal_connect(list->view, "columns-changed", G_CALLBACK(OnColumnsChanged), h);
  // Connected after the default handler, so that the lines lie over the cell backgrounds.
  g_signal_connect_after(list->view, "draw", G_CALLBACK(DrawGrid), h);
  WinLayerConnectListEvents(*list);
  // A list box, or a list view without the report style, gets one untitled column to hold its
  // rows.
  if (!report) {
    LVCOLUMN column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.pszText = const_cast<char*>("");
    const double least = listBox ? 1200 : 300;
    // Four pixels are left off the frame's width. A list view 500 wide gets a column of 496, a
    // list box 300 wide still gets 1200.
    column.cx = static_cast<int>(std::ceil(std::max(least, frame.right - frame.left - 4.0)));
    ListView_InsertColumn(h, 0, &column);
  }
  return h;
}

HWND MakeListView(const WinLayerMakeArgs& args) {
  return MakeList(args, false);
}

HWND MakeListBox(const WinLayerMakeArgs& args) {
  return MakeList(args, true);
}

}  // namespace

// The stored visible bit is dropped and taken from the widget instead, so the answer follows what
// GTK shows. Without a widget the bit is clear.
LONG WinLayerListStyleWord(const WinLayerWindow& self) {
  constexpr LONG kVisible = 0x2000000;
  const auto& w = static_cast<const WinLayerGtkWindow&>(self);
  return (self.style & ~kVisible) | (w.widget && gtk_widget_get_visible(w.widget) ? kVisible : 0);
}

// Releases only the reference from MakeList; the view is not released here.
WinLayerGtkList::~WinLayerGtkList() {
  if (store) g_object_unref(store);
}

// Gives the index into the list's columns, not the place on screen, and -1 for null. A column that
// was never tagged would read as 0, so the tag has to be set on each new one.
int WinLayerGtkList::ColumnIndexOf(GtkTreeViewColumn* column) {
  return column ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), kColumnKey)) : -1;
}

// Brings the number of store rows up or down to the model's count; existing rows need no update,
// as their content is fetched when drawn. While an update batch is open nothing happens.
void WinLayerGtkList::ViewReload() {
  if (updateBatch > 0 || !store) return;
  ++syncing;
  GtkTreeModel* m = GTK_TREE_MODEL(store);
  int have = gtk_tree_model_iter_n_children(m, nullptr);
  const int want = model.Count();
  GtkTreeIter it;
  for (; have < want; ++have) gtk_list_store_insert_with_values(store, &it, -1, 0, 0, -1);
  // Taken from the end, so the indices of the remaining rows hold: from five rows to three, row 4
  // goes and then row 3.
  for (; have > want; --have) {
    if (gtk_tree_model_iter_nth_child(m, &it, nullptr, have - 1)) gtk_list_store_remove(store, &it);
  }
  --syncing;
  // Comes after the row count is right, because selected rows that the store lacks are left out.
  ViewSelectionChanged();
  ViewRedraw();
}

// Moves only the point from which the keyboard goes on. The model's selection stays as it was, and
// a row outside the model is ignored.
void WinLayerGtkList::PlaceCursor(int row) {
  if (!view || row < 0 || row >= model.Count()) return;
  // Placing the cursor selects its row alone: the selection is laid over it again.
  ++syncing;
  GtkTreePath* path = RowPath(row);
  gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
  gtk_tree_path_free(path);
  --syncing;
  ViewSelectionChanged();
}

void WinLayerGtkList::ViewRedraw() {
  if (view) gtk_widget_queue_draw(GTK_WIDGET(view));
}

// Copies the selection one way, from model to view, by clearing the view and selecting each row
// again.
void WinLayerGtkList::ViewSelectionChanged() {
  if (!view) return;
  ++syncing;
  const int rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  gtk_tree_selection_unselect_all(selection);
  for (int row : model.Selection()) {
    // The store can have fewer rows than the model while a batch holds back ViewReload. The
    // selection is in ascending order, so the first row too far ends the loop: with three store
    // rows and rows 1 and 4 selected, only 1 is shown.
    if (row >= rows) break;
    GtkTreePath* path = RowPath(row);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
  }
  --syncing;
  ViewRedraw();
}

// Throws away the GTK columns and builds them anew from columns and displayOrder, so a change to
// either shows only after this call.
void WinLayerGtkList::ViewColumnsChanged() {
  if (!view) return;
  ++syncing;
  // This is a copy of the view's column list, which makes it possible to remove columns while
  // walking it.
  GList* old = gtk_tree_view_get_columns(view);
  for (GList* l = old; l; l = l->next)
    gtk_tree_view_remove_column(view, GTK_TREE_VIEW_COLUMN(l->data));
  g_list_free(old);
  for (int index : displayOrder) {
    const WinLayerListColumn& c = columns[static_cast<size_t>(index)];
    const float align = c.format == LVCFMT_RIGHT ? 1.0f : c.format == LVCFMT_CENTER ? 0.5f : 0.0f;
    // Only the first column of an owner-drawn list box is left to the parent's drawing; it gets
    // neither a status renderer nor CellData.
    const bool ownerDrawn = IsListBox() && (listStyle & LBS_OWNERDRAWFIXED) && index == 0;
    GtkCellRenderer* renderer = ownerDrawn
                                    ? WinLayerNewOwnerDrawnCell(handle, static_cast<int>(rowHeight))
                                    : gtk_cell_renderer_text_new();
    if (!ownerDrawn) g_object_set(renderer, "xalign", align, "ypad", 0, nullptr);
    gtk_cell_renderer_set_fixed_size(renderer, -1, static_cast<int>(rowHeight));
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    // The tag ties the GTK column to its entry in columns, since its position follows displayOrder
    // and can change.
    g_object_set_data(G_OBJECT(column), kColumnKey, GINT_TO_POINTER(index));
    // Packed before the text, so the image stands to its left. The column owns the renderer, and
    // the stored pointer lives as long as the column does.
    if (c.statusCell && !ownerDrawn) {
      GtkCellRenderer* status = WinLayerNewStatusCell(static_cast<int>(rowHeight));
      gtk_tree_view_column_pack_start(column, status, FALSE);
      g_object_set_data(G_OBJECT(column), kStatusKey, status);
    }
    gtk_tree_view_column_pack_start(column, renderer, TRUE);
    gtk_tree_view_column_set_cell_data_func(
        column, renderer, ownerDrawn ? OwnerDrawnData : CellData, handle, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    // Set before the width handler is connected below, so this width is not read back as a drag.
    gtk_tree_view_column_set_fixed_width(column,
                                         std::max(1, static_cast<int>(c.width + kIntercellWidth)));
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_visible(column, !c.hidden);
    gtk_tree_view_column_set_title(column, c.title.c_str());
    gtk_tree_view_column_set_alignment(column, align);
    gtk_tree_view_column_set_sort_indicator(column, c.sortIndicator != 0);
    gtk_tree_view_column_set_sort_order(
        column, c.sortIndicator == HDF_SORTDOWN ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    gtk_tree_view_column_set_clickable(column, HasHeader());
    gtk_tree_view_column_set_reorderable(column, columnReordering);
    g_signal_connect(column, "clicked", G_CALLBACK(OnColumnClicked), handle);
    g_signal_connect(column, "notify::fixed-width", G_CALLBACK(OnColumnFixedWidth), handle);
    gtk_tree_view_append_column(view, column);
  }
  gtk_widget_queue_draw(GTK_WIDGET(view));
  --syncing;
}

// With alignment off GTK scrolls only as far as needed, and not at all when the row is already in
// view.
void WinLayerGtkList::ViewScrollToRow(int row) {
  if (!view || row < 0 || row >= model.Count()) return;
  GtkTreePath* path = RowPath(row);
  gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Takes the place in the view, counted from the left with hidden columns included, and not the
// column index. A place that does not exist gives null and nothing scrolls.
void WinLayerGtkList::ViewScrollToColumn(int position) {
  GtkTreeViewColumn* column = view ? gtk_tree_view_get_column(view, position) : nullptr;
  if (column) gtk_tree_view_scroll_to_cell(view, nullptr, column, FALSE, 0, 0);
}

double WinLayerGtkList::ViewHeaderHeight() const {
  if (!view || !gtk_tree_view_get_headers_visible(view)) return 0;
  int wx = 0, wy = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &wx, &wy);
  return wy;
}

// The position is the scroll offset and the height includes the header. The list's own coordinates
// count from the header's top: with a header of 24 and a scroll of 100, a row at tree y 120 has y
// 144 and shows 44 below the view's top.
WinLayerListRect WinLayerGtkList::ViewVisibleRect() const {
  GdkRectangle r{};
  if (view) gtk_tree_view_get_visible_rect(view, &r);
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
          r.height + ViewHeaderHeight()};
}

// Takes list coordinates and removes the header first: y 50 under a header of 24 is looked up at
// 26.
int WinLayerGtkList::ViewRowAt(double x, double y) const {
  const double ty = y - ViewHeaderHeight();
  if (!view || ty < 0) return -1;
  int bx = 0, by = 0;
  gtk_tree_view_convert_tree_to_bin_window_coords(view, static_cast<int>(x), static_cast<int>(ty),
                                                  &bx, &by);
  GtkTreePath* path = nullptr;
  // The x is fixed at 1, inside the first column, so a point to the right of the last column still
  // finds its row.
  if (!gtk_tree_view_get_path_at_pos(view, 1, by, &path, nullptr, nullptr, nullptr) || !path)
    return -1;
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  // The store may still hold rows that the model has dropped during a batch.
  return row < model.Count() ? row : -1;
}

// Adds up the visible widths in display order. With widths 100 and 50, x 99 is in the first
// column, 100 in the second, and 150 gives -1.
int WinLayerGtkList::ViewColumnAt(double x, double) const {
  if (!view) return -1;
  GList* all = gtk_tree_view_get_columns(view);
  int found = -1;
  double left = 0;
  for (GList* l = all; l && found < 0; l = l->next) {
    auto* column = GTK_TREE_VIEW_COLUMN(l->data);
    if (!gtk_tree_view_column_get_visible(column)) continue;
    const double right = left + gtk_tree_view_column_get_width(column);
    if (x >= left && x < right) found = ColumnIndexOf(column);
    left = right;
  }
  g_list_free(all);
  return found;
}

// A negative column asks for the whole row, as wide as all visible columns together. A column the
// view does not have falls back to the area of the first one.
WinLayerListRect WinLayerGtkList::ViewCellRect(int row, int column) const {
  WinLayerListRect out;
  if (!view) return out;
  GList* all = gtk_tree_view_get_columns(view);
  GtkTreeViewColumn* wanted = nullptr;
  double width = 0;
  for (GList* l = all; l; l = l->next) {
    auto* c = GTK_TREE_VIEW_COLUMN(l->data);
    if (ColumnIndexOf(c) == column) wanted = c;
    if (gtk_tree_view_column_get_visible(c)) width += gtk_tree_view_column_get_width(c);
  }
  GtkTreeViewColumn* first = all ? GTK_TREE_VIEW_COLUMN(all->data) : nullptr;
  g_list_free(all);
  GtkTreePath* path = RowPath(row);
  GdkRectangle area{};
  gtk_tree_view_get_background_area(view, path, wanted ? wanted : first, &area);
  gtk_tree_path_free(path);
  int tx = 0, ty = 0;
  gtk_tree_view_convert_bin_window_to_tree_coords(view, area.x, area.y, &tx, &ty);
  out.x = column < 0 ? 0 : tx;
  out.w = column < 0 ? width : area.width;
  out.y = ty + ViewHeaderHeight();
  out.h = area.height;
  // GTK answers a row it does not have with height 0. With five rows, a pitch of 20 and a header
  // of 24, row 5 is placed at 124.
  if (row >= model.Count() && area.height == 0) {
    // One past the last row: where a new row would go.
    out.h = RowPitch();
    out.y = ViewHeaderHeight() + row * out.h;
  }
  return out;
}

// Takes off the scroll offset, then moves from the view to the parent's widget. Without a parent
// the point stays relative to the view.
POINT WinLayerGtkList::ViewPointInParent(double x, double y) const {
  const WinLayerListRect v = ViewVisibleRect();
  auto self = WinLayerFindGtk(handle);
  auto parent = self ? WinLayerFindGtk(self->parent) : nullptr;
  int px = static_cast<int>(x - v.x), py = static_cast<int>(y - v.y);
  if (parent && parent->widget)
    gtk_widget_translate_coordinates(GTK_WIDGET(view), parent->widget, px, py, &px, &py);
  // A parent that is not flipped counts y from its bottom edge: 40 from the top in a client height
  // of 300 becomes 260.
  if (parent && !parent->isFlipped) py = parent->clientHeight - py;
  return {px, py};
}

// The arguments are not used: the answer is where the pointer is at the time of the call.
POINT WinLayerGtkList::ViewScreenPoint(double, double) const {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

void WinLayerInstallTreeControls();

// Both class names lead to MakeList, which tells them apart by its listBox argument.
void WinLayerInstallListControls() {
  WINLAYER_Internal_RegisterClassMaker("SysListView32", &MakeListView);
  WINLAYER_Internal_RegisterClassMaker("SysListView32_LB", &MakeListBox);
  WinLayerInstallTreeControls();
}
