// Tree views on GTK: a GtkTreeView over a store of item keys that mirrors the plain-code items;
// a cell function reads their texts. GTK shows an expander only on rows with children, so a
// closed item whose children flag is set but that has no children gets an empty placeholder row;
// open, it has none (GTK then shows it without an expander). Its one column is always as wide
// as the visible area, and custom selection colours fill the selected row's whole width.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/lists/winlayer_listview_gtk.h"
#include "windowing/lists/winlayer_treeview_control.h"
#include "windowing/windows/winlayer_cursor.h"

namespace {

// Shows the plain tree items in a GtkTreeView and feeds the user's actions back to them. The model
// is the authority: the View methods copy its changes into the store with syncing raised, and the
// signal handlers ignore what GTK reports meanwhile. In the other direction a handler finds the
// tree by its handle, updates the model and notifies the parent through the plain-code functions.
// The store holds item keys, and CellData fetches text and colours from the model at drawing time.
// MakeTree builds the widget and connects the signals once the window has its handle.
constexpr const char* kDragType = "winlayer_treeview";

// Null for a placeholder row, which is stored without a key.
HTREEITEM KeyAt(GtkTreeModel* m, GtkTreeIter* it) {
  gpointer key = nullptr;
  gtk_tree_model_get(m, it, 0, &key, -1);
  return static_cast<HTREEITEM>(key);
}

// Searches depth first, each row before the rows below it; a null parent starts at the top level.
// out is written only on success. The time grows with the number of rows in the store.
bool FindIter(GtkTreeModel* m, HTREEITEM key, GtkTreeIter* parent, GtkTreeIter* out) {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_children(m, &it, parent)) return false;
  do {
    if (KeyAt(m, &it) == key) {
      *out = it;
      return true;
    }
    if (FindIter(m, key, &it, out)) return true;
  } while (gtk_tree_model_iter_next(m, &it));
  return false;
}

// The pointer in the widget's coordinates.
void PointerIn(GtkWidget* widget, int* x, int* y) {
  // The device is asked directly, so the same code serves signals that carry no position, such as
  // the beginning and end of a drag.
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  gdk_window_get_device_position(gtk_widget_get_window(widget), pointer, x, y, nullptr);
}

// Red sits in the high byte here: 0xFF8000 becomes red 1.0, green about 0.5 and blue 0.
GdkRGBA Rgba(COLORREF c) {
  return GdkRGBA{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1.0};
}

class GtkTree : public WinLayerTreeView {
 public:
  ~GtkTree() override {
    // This is the reference from creating the store; the view holds its own.
    if (store) g_object_unref(store);
  }

  LONG ReadStyle(const WinLayerWindow& self) const override { return WinLayerListStyleWord(self); }

  HWND handle = nullptr;
  GtkTreeView* view = nullptr;
  GtkTreeStore* store = nullptr;
  GtkTreeViewColumn* column = nullptr;
  // Above 0 while the code itself changes the view. The expansion and selection handlers then
  // return early, so a change made by the program is not reported as the user's. Each increment
  // needs its decrement on the same path.
  int syncing = 0;

  GtkTreeModel* Model() const { return GTK_TREE_MODEL(store); }
  // The store row of an item; the top level for null.
  bool IterOf(HTREEITEM item, GtkTreeIter* out) const {
    // False for null, so a search can never end at a placeholder, whose key is null too.
    return item && FindIter(Model(), item, nullptr, out);
  }

  // Adds an item with everything below it. Children are appended in the model's order, and the
  // placeholder is decided last, once the real rows are in.
  void AddRows(GtkTreeIter* parent, HTREEITEM item, int position) {
    const WinLayerTreeItem* i = model.Find(item);
    if (!i) return;
    GtkTreeIter it;
    gtk_tree_store_insert_with_values(store, &it, parent, position, 0, item, -1);
    for (HTREEITEM child : i->children) AddRows(&it, child, -1);
    SyncPlaceholder(&it, *i);
  }
  // The placeholder row exists exactly while the flag is set, the item is closed and it has no
  // children other than the leaving one.
  void SyncPlaceholder(GtkTreeIter* row, const WinLayerTreeItem& item,
                       HTREEITEM leaving = nullptr) {
    GtkTreeIter first;
    const bool hasFirst = gtk_tree_model_iter_children(Model(), &first, row);
    const bool hasPlaceholder = hasFirst && KeyAt(Model(), &first) == nullptr;
    // When an item is being removed the model still lists it, so a sole child that is leaving
    // counts as no child: children {7} with 7 leaving is treated as empty.
    const bool noChildren =
        item.children.empty() || (item.children.size() == 1 && item.children[0] == leaving);
    // A flagged, closed item without children needs a row below it to get an expander. Once it is
    // open or has children, the flag alone no longer calls for one.
    const bool wants = item.hasChildren && !item.expanded && noChildren;
    if (wants && !hasFirst)
      gtk_tree_store_insert_with_values(store, &first, row, -1, 0, nullptr, -1);
    if (!wants && hasPlaceholder) gtk_tree_store_remove(store, &first);
  }
  void ExpandRow(GtkTreeIter* row) {
    GtkTreePath* path = gtk_tree_model_get_path(Model(), row);
    // FALSE opens this one level; deeper levels are left to ApplyExpansion.
    gtk_tree_view_expand_row(view, path, FALSE);
    gtk_tree_path_free(path);
  }
  // Works from the top down, since GTK can open a row only when the rows above it are open. It
  // does not descend into closed items: open items below them are restored when the closed one
  // opens.
  void ApplyExpansion(GtkTreeIter* parent) {
    GtkTreeIter it;
    if (!gtk_tree_model_iter_children(Model(), &it, parent)) return;
    do {
      const WinLayerTreeItem* i = model.Find(KeyAt(Model(), &it));
      if (i && i->expanded) {
        ExpandRow(&it);
        ApplyExpansion(&it);
      }
    } while (gtk_tree_model_iter_next(Model(), &it));
  }

  // Clearing the store also loses GTK's open rows and selection, so both are rebuilt from the
  // model afterwards, the selection last because its row must exist.
  void ViewReload() override {
    ++syncing;
    gtk_tree_store_clear(store);
    for (HTREEITEM root : model.Roots()) AddRows(nullptr, root, -1);
    ApplyExpansion(nullptr);
    --syncing;
    ViewSelectionChanged();
  }
  void ViewInserted(HTREEITEM item) override {
    const WinLayerTreeItem* i = model.Find(item);
    if (!i) return;
    ++syncing;
    GtkTreeIter parent;
    const bool under = IterOf(i->parent, &parent);
    // IterOf fails both for a top-level item and for a parent that has no row; this test lets the
    // first through and skips the second.
    if (!i->parent || under) {
      AddRows(under ? &parent : nullptr, item, model.IndexInParent(item));
      if (under) {
        const WinLayerTreeItem& p = *model.Find(i->parent);
        SyncPlaceholder(&parent, p);
        // An open item that had no rows below it opens in the view with its first child.
        if (p.expanded) ExpandRow(&parent);
      }
    }
    --syncing;
  }
  // Must be called while the model still holds the item, since its parent is read from there.
  void ViewRemoved(HTREEITEM item) override {
    const WinLayerTreeItem* i = model.Find(item);
    GtkTreeIter it;
    if (!i || !IterOf(item, &it)) return;
    ++syncing;
    // Takes the rows below it along and may move GTK's selection, which is why syncing is raised
    // first.
    gtk_tree_store_remove(store, &it);
    GtkTreeIter parent;
    if (IterOf(i->parent, &parent)) SyncPlaceholder(&parent, *model.Find(i->parent), item);
    --syncing;
  }
  void ViewItemChanged(HTREEITEM item) override {
    GtkTreeIter it;
    const WinLayerTreeItem* i = model.Find(item);
    if (!i || !IterOf(item, &it)) return;
    ++syncing;
    // The item's children flag may have changed, and with it the need for an expander. The text
    // needs no copying, as the redraw reads it from the model.
    SyncPlaceholder(&it, *i);
    --syncing;
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  void ViewExpanded(HTREEITEM item, bool expanded) override {
    GtkTreeIter it;
    if (!IterOf(item, &it)) return;
    ++syncing;
    // Reads the model's expanded flag, so the model has to be updated before this method is
    // called.
    if (const WinLayerTreeItem* i = model.Find(item)) SyncPlaceholder(&it, *i);
    if (expanded) {
      ExpandRow(&it);
      // GTK forgets which rows below a closed one were open; the model remembers, and they are
      // opened again here.
      ApplyExpansion(&it);
    } else {
      GtkTreePath* path = gtk_tree_model_get_path(Model(), &it);
      gtk_tree_view_collapse_row(view, path);
      gtk_tree_path_free(path);
    }
    --syncing;
  }
  void ViewSelectionChanged() override {
    ++syncing;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    GtkTreeIter it;
    // With no selected item, or one without a row, the view's selection is cleared.
    if (IterOf(model.selected, &it))
      gtk_tree_selection_select_iter(selection, &it);
    else
      gtk_tree_selection_unselect_all(selection);
    --syncing;
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  void ViewScrollTo(HTREEITEM item) override {
    GtkTreeIter it;
    if (!IterOf(item, &it)) return;
    GtkTreePath* path = gtk_tree_model_get_path(Model(), &it);
    // Without alignment GTK scrolls no further than needed to show the row; the two zeros are then
    // ignored.
    gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
  void ViewLooksChanged() override {
    // An indent of 16 is GTK's own with nothing added: 24 adds 8, and 10 adds 0 because the value
    // may not go negative.
    gtk_tree_view_set_level_indentation(view, std::max(0, indent - 16));
    ApplySelectionFill();
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  // The selected row is filled across its whole width (expander and indentation included) with
  // the custom selection colour for the focus the tree has: the theme draws it in place of its own.
  void ApplySelectionFill() {
    // selColors holds pairs of fill and text: entries 0 and 1 while the tree has the focus, 2 and
    // 3 while it has not.
    const size_t index = gtk_widget_has_focus(GTK_WIDGET(view)) ? 0 : 2;
    std::string rule;
    if (selColors.size() > index) {
      char css[80];
      std::snprintf(css, sizeof css, "treeview.view:selected { background: #%06x; }",
                    static_cast<unsigned>(selColors[index] & 0xFFFFFF));
      rule = css;
    }
    // This runs on each focus change, and loading a style sheet makes GTK restyle the view, so an
    // unchanged rule stops here. Without custom colours the rule stays empty and no provider is
    // ever created.
    if (rule == selectionRule) return;
    selectionRule = rule;
    if (!selectionCss) {
      selectionCss = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(view)),
                                     GTK_STYLE_PROVIDER(selectionCss),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_set_data_full(G_OBJECT(view), "winlayer-selection-fill", selectionCss,
                             g_object_unref);
    }
    // An empty rule replaces the former one, which gives the fill back to the theme.
    gtk_css_provider_load_from_data(selectionCss, rule.c_str(), -1, nullptr);
  }
  GtkCssProvider* selectionCss = nullptr;  // owned by the view
  // The rule loaded last, kept for the comparison in ApplySelectionFill.
  std::string selectionRule;
  bool ViewContains(double x, double y) const override {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    return x >= 0 && y >= 0 && x < a.width && y < a.height;
  }
  HTREEITEM ViewItemAt(double x, double y, bool* below) const override {
    int bx = 0, by = 0;
    gtk_tree_view_convert_widget_to_bin_window_coords(view, static_cast<int>(x),
                                                      static_cast<int>(y), &bx, &by);
    GtkTreePath* path = nullptr;
    // The fixed x of 1 finds the row by height alone, so a point beside the text or over the
    // indentation still hits it.
    const bool hit = gtk_tree_view_get_path_at_pos(view, 1, by, &path, nullptr, nullptr, nullptr);
    // A point above the first row also misses, but is not below the rows.
    if (below) *below = !hit && by >= 0;
    if (!hit || !path) return nullptr;
    GtkTreeIter it;
    // Over a placeholder the key is null, so the result is no item although below is false.
    HTREEITEM key = gtk_tree_model_get_iter(Model(), &it, path) ? KeyAt(Model(), &it) : nullptr;
    gtk_tree_path_free(path);
    return key;
  }
  POINT ViewPointInParent(double x, double y) const override {
    auto self = WinLayerFindGtk(handle);
    auto parent = self ? WinLayerFindGtk(self->parent) : nullptr;
    int px = static_cast<int>(x), py = static_cast<int>(y);
    if (parent && parent->widget)
      gtk_widget_translate_coordinates(GTK_WIDGET(view), parent->widget, px, py, &px, &py);
    // A parent that is not flipped counts y from its bottom edge: with a height of 300, y 40
    // becomes 260.
    if (parent && !parent->isFlipped) py = parent->clientHeight - py;
    return {px, py};
  }
  // Ignores the given point and reads the cursor's position at the time of the call.
  POINT ViewScreenPoint(double, double) const override {
    POINT p{};
    GetCursorPos(&p);
    return p;
  }
};

// Null if the handle names no tree or the tree is not this GTK kind; ref must outlive the use of
// the result.
GtkTree* Find(gpointer data, WinLayerTreeRef* ref) {
  *ref = WinLayerFindTree(static_cast<HWND>(data));
  return ref->tree ? dynamic_cast<GtkTree*>(ref->tree) : nullptr;
}

// One renderer draws all rows, so each property is either set or reset for every row; otherwise a
// row would inherit the colours of the one drawn before it.
void CellData(GtkTreeViewColumn*, GtkCellRenderer* renderer, GtkTreeModel* m, GtkTreeIter* iter,
              gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  const HTREEITEM key = KeyAt(m, iter);
  const WinLayerTreeItem* item = tree ? tree->model.Find(key) : nullptr;
  g_object_set(renderer, "text", item ? item->text.c_str() : "", nullptr);
  if (!tree) return;
  const size_t focusIndex = gtk_widget_has_focus(GTK_WIDGET(tree->view)) ? 0 : 2;
  // Both entries of the pair are needed: two colours are enough while the tree has the focus, four
  // while it has not.
  const bool own = key && key == tree->model.selected && tree->selColors.size() >= focusIndex + 2;
  GdkRGBA rgba;
  if (own || tree->hasFgColor) {
    rgba = Rgba(own ? tree->selColors[focusIndex + 1] : tree->fgColor);
    g_object_set(renderer, "foreground-rgba", &rgba, nullptr);
  } else {
    g_object_set(renderer, "foreground-set", FALSE, nullptr);
  }
  // The selected row's fill is the theme's, given the custom colour.
  if (!own && tree->hasBgColor) {
    rgba = Rgba(tree->bgColor);
    g_object_set(renderer, "cell-background-rgba", &rgba, nullptr);
  } else {
    g_object_set(renderer, "cell-background-set", FALSE, nullptr);
  }
}

// The user opens or closes an item: the parent hears of it first.
gboolean OnTestExpand(GtkTreeView*, GtkTreeIter* iter, GtkTreePath*, gpointer data, bool expand) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  // FALSE lets GTK go ahead: the program's own expansion needs no notice.
  if (!tree || tree->syncing) return FALSE;
  WinLayerTreeItem* item = tree->model.Find(KeyAt(tree->Model(), iter));
  // TRUE forbids the change. It covers placeholders, which have no item, and items whose children
  // flag is off.
  if (!item || (expand && !item->hasChildren)) return TRUE;
  // Kept because the parent may delete the item while it answers; after the notice the item is
  // looked up by handle and the old pointer is not used.
  const HTREEITEM handle = item->handle;
  WinLayerGuard("tree expand", [&] { WinLayerTreeWillExpand(*ref.record, *tree, handle, expand); });
  item = tree->model.Find(handle);
  if (!item) return TRUE;
  // Set before GTK changes the row, so OnRowExpanded already finds the item open when it decides
  // about the placeholder.
  item->expanded = expand;
  return FALSE;
}

gboolean OnTestExpandRow(GtkTreeView* v, GtkTreeIter* it, GtkTreePath* p, gpointer data) {
  return OnTestExpand(v, it, p, data, true);
}
gboolean OnTestCollapseRow(GtkTreeView* v, GtkTreeIter* it, GtkTreePath* p, gpointer data) {
  return OnTestExpand(v, it, p, data, false);
}

void OnRowExpanded(GtkTreeView*, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree || tree->syncing) return;
  ++tree->syncing;
  // GTK opened a single level; items below that the model has as open follow here, with syncing
  // raised so that they cause no notices.
  tree->ApplyExpansion(iter);
  // Opened by the user: the placeholder that gave it an expander goes.
  if (const WinLayerTreeItem* item = tree->model.Find(KeyAt(tree->Model(), iter)))
    tree->SyncPlaceholder(iter, *item);
  --tree->syncing;
}

void OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree || tree->syncing) return;
  GtkTreeIter it;
  GtkTreeModel* m = nullptr;
  const HTREEITEM now =
      gtk_tree_selection_get_selected(selection, &m, &it) ? KeyAt(m, &it) : nullptr;
  // A cleared selection is not passed on, so the model keeps its item; nor is a selection the
  // model already has.
  if (!now || now == tree->model.selected) return;
  // Stored before the notice, so the parent finds the new item when it asks for the selection.
  tree->model.selected = now;
  WinLayerGuard("tree selection", [&] { WinLayerTreeUserSelectionChanged(*ref.record, *tree); });
}

gboolean OnFocusChange(GtkWidget*, GdkEventFocus*, gpointer data) {
  WinLayerTreeRef ref;
  // Focus decides which pair of selection colours applies, so the fill is chosen again. FALSE lets
  // GTK's own focus handling go on.
  if (GtkTree* tree = Find(data, &ref)) tree->ApplySelectionFill();
  return FALSE;
}

gboolean OnPress(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree || e->button != 1) return FALSE;
  // GTK delivers both single presses of a double click as well, so the parent has had its click
  // notices by now.
  if (e->type == GDK_2BUTTON_PRESS) {
    int x = 0, y = 0;
    PointerIn(widget, &x, &y);
    WinLayerGuard("tree double click", [&] { WinLayerTreeDoubleClick(*ref.record, *tree, x, y); });
    return FALSE;
  }
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  bool toolkit = true;
  WinLayerGuard("tree press", [&] {
    toolkit = WinLayerTreeMouseDown(*ref.record, *tree, (e->state & GDK_CONTROL_MASK) != 0);
  });
  // TRUE stops GTK. A Control press taken as a right click therefore does not select the row or
  // start a drag.
  return !toolkit;
}

gboolean OnRelease(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree) return FALSE;
  int x = 0, y = 0;
  PointerIn(widget, &x, &y);
  bool handled = false;
  WinLayerGuard("tree release", [&] {
    if (e->button == 1) {
      // True when the release was turned into a right click; GTK then does not see it, matching
      // the press it was not shown.
      handled = WinLayerTreeMouseUp(*ref.record, *tree, x, y, (e->state & GDK_CONTROL_MASK) != 0);
    } else if (e->button == 3) {
      WinLayerTreeRightMouseUp(*ref.record, *tree, x, y);
      handled = true;
    }
  });
  return handled;
}

void OnDragBegin(GtkWidget* widget, GdkDragContext*, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree) return;
  int x = 0, y = 0;
  PointerIn(widget, &x, &y);
  GtkTreeIter it;
  GtkTreeModel* m = nullptr;
  // The selected row is offered as the dragged item; if there is none, WinLayerTreeBeginDrag takes
  // the row under the pointer.
  HTREEITEM item = gtk_tree_selection_get_selected(gtk_tree_view_get_selection(tree->view), &m, &it)
                       ? KeyAt(m, &it)
                       : nullptr;
  WinLayerGuard("tree drag", [&] {
    WinLayerTreeBeginDrag(*ref.record, *tree, item, x, y);
    // The tree accepts drops just for this drag, and only if the parent took the capture. The
    // target entry admits drags from this same widget alone; OnDragEnd takes the registration
    // back.
    if (tree->dropTarget) {
      static const GtkTargetEntry kTarget{const_cast<char*>(kDragType), GTK_TARGET_SAME_WIDGET, 0};
      gtk_tree_view_enable_model_drag_dest(tree->view, &kTarget, 1, GDK_ACTION_MOVE);
    }
  });
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, int x, int y, guint time,
                      gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree) return FALSE;
  WinLayerTreeDropTarget target;
  WinLayerGuard("tree drop check",
                [&] { target = WinLayerTreeValidateDrop(*ref.record, *tree, x, y); });
  // TRUE is returned here too, since the question has been answered: action 0 tells GTK that a
  // drop is refused at this point.
  if (!target.accept) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  if (!target.asProposed) {
    const std::vector<HTREEITEM>* siblings = tree->model.ChildrenOf(target.parent);
    // With three children, index 1 marks the place before the second, while -1 or 3 marks the
    // place after the third. Without children the parent's own row is marked.
    const bool atEnd =
        target.index < 0 || !siblings || static_cast<size_t>(target.index) >= siblings->size();
    const HTREEITEM at =
        siblings && !siblings->empty()
            ? (atEnd ? siblings->back() : (*siblings)[static_cast<size_t>(target.index)])
            : target.parent;
    GtkTreeIter it;
    if (tree->IterOf(at, &it)) {
      GtkTreePath* path = gtk_tree_model_get_path(tree->Model(), &it);
      gtk_tree_view_set_drag_dest_row(
          tree->view, path,
          atEnd && at != target.parent ? GTK_TREE_VIEW_DROP_AFTER : GTK_TREE_VIEW_DROP_BEFORE);
      gtk_tree_path_free(path);
    }
  }
  gdk_drag_status(context, GDK_ACTION_MOVE, time);
  return TRUE;
}

gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (tree) WinLayerGuard("tree drop", [&] { WinLayerTreeDrop(*ref.record, *tree, x, y); });
  // Reports success but asks for no deletion at the source: moving the item is up to the parent,
  // and GTK must not remove the row itself.
  gtk_drag_finish(context, TRUE, FALSE, time);
  return TRUE;
}

void OnDragEnd(GtkWidget* widget, GdkDragContext*, gpointer data) {
  WinLayerTreeRef ref;
  GtkTree* tree = Find(data, &ref);
  if (!tree) return;
  // Saved first, because WinLayerTreeDragEnded clears the flag.
  const bool wasTarget = tree->dropTarget;
  int x = 0, y = 0;
  PointerIn(widget, &x, &y);
  WinLayerGuard("tree drag end", [&] { WinLayerTreeDragEnded(*ref.record, *tree, x, y); });
  if (wasTarget) gtk_tree_view_unset_rows_drag_dest(tree->view);
}

// Builds the view and its store first, then hands the behaviour over to the window. The raw
// pointer tree stays in use after the move, but only once a handle has come back.
HWND MakeTree(const WinLayerMakeArgs& args) {
  auto behaviour = std::make_unique<GtkTree>();
  GtkTree* tree = behaviour.get();
  tree->treeStyle = args.style;
  tree->rowHeight =
      WinLayerListRowHeight(WINLAYER_Internal_FontScale(), WINLAYER_Internal_NoSmallFont());
  const RECT frame = WINLAYER_Internal_MakeCoords(args.x, args.y, args.w, args.h);
  // The single column holds the item's key, stored as a pointer but not to be followed.
  tree->store = gtk_tree_store_new(1, G_TYPE_POINTER);
  tree->view = GTK_TREE_VIEW(gtk_tree_view_new_with_model(tree->Model()));
  gtk_tree_view_set_headers_visible(tree->view, FALSE);
  gtk_tree_view_set_enable_search(tree->view, FALSE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree->view), GTK_SELECTION_SINGLE);
  WinLayerSetIntercellSpacing(tree->view);
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  g_object_set(renderer, "ypad", 0, nullptr);
  // A fixed height makes the rows follow rowHeight rather than the font's own measure.
  gtk_cell_renderer_set_fixed_size(renderer, -1, static_cast<int>(tree->rowHeight));
  tree->column = gtk_tree_view_column_new();
  gtk_tree_view_column_pack_start(tree->column, renderer, TRUE);
  // Always as wide as the visible area, whatever the texts: GTK gives the fixed column the
  // space the view has; longer texts are cut at its edge.
  gtk_tree_view_column_set_sizing(tree->column, GTK_TREE_VIEW_COLUMN_FIXED);
  // The width of 1 is just a lower bound that cannot force the view wider; the expand flag below
  // then gives the column the remaining space.
  gtk_tree_view_column_set_fixed_width(tree->column, 1);
  gtk_tree_view_column_set_expand(tree->column, TRUE);
  gtk_tree_view_append_column(tree->view, tree->column);
  const HWND h =
      WinLayerAddScrolledView(args, tree->view, GTK_POLICY_EXTERNAL, std::move(behaviour), frame);
  // On failure tree must not be touched, as its ownership was given away in the call.
  if (!h) return nullptr;
  tree->handle = h;
  // Set this late because the cell function gets the handle as its data and finds the tree through
  // it.
  gtk_tree_view_column_set_cell_data_func(tree->column, renderer, CellData, h, nullptr);
  GtkWidget* view = GTK_WIDGET(tree->view);
  g_signal_connect(view, "test-expand-row", G_CALLBACK(OnTestExpandRow), h);
  g_signal_connect(view, "test-collapse-row", G_CALLBACK(OnTestCollapseRow), h);
  g_signal_connect(view, "row-expanded", G_CALLBACK(OnRowExpanded), h);
  g_signal_connect(gtk_tree_view_get_selection(tree->view), "changed",
                   G_CALLBACK(OnSelectionChanged), h);
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnPress), h);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(OnFocusChange), h);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(OnFocusChange), h);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnRelease), h);
  // Dragging is connected here from the creation style. A tree created with dragging can still
  // refuse it later, because WinLayerTreeBeginDrag checks the current style.
  if (!(args.style & TVS_DISABLEDRAGDROP)) {
    static const GtkTargetEntry kTarget{const_cast<char*>(kDragType), GTK_TARGET_SAME_WIDGET, 0};
    gtk_tree_view_enable_model_drag_source(tree->view, GDK_BUTTON1_MASK, &kTarget, 1,
                                           GDK_ACTION_MOVE);
    g_signal_connect(view, "drag-begin", G_CALLBACK(OnDragBegin), h);
    g_signal_connect(view, "drag-motion", G_CALLBACK(OnDragMotion), h);
    g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), h);
    g_signal_connect(view, "drag-end", G_CALLBACK(OnDragEnd), h);
  }
  return h;
}

}  // namespace

// Has to run before the first tree is created, since it ties the class name to MakeTree.
void WinLayerInstallTreeControls() {
  WINLAYER_Internal_RegisterClassMaker("SysTreeView32", &MakeTree);
}
