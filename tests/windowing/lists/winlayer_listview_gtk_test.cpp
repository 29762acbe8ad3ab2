// List and tree views on GTK (under Xvfb, pointer driven by xdotool): rows shown through cell
// functions, a drag and a right click on a list, clicks and expansion in a tree.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/lists/winlayer_listview.h"
#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/lists/winlayer_treeview.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace listview_gtk {

// One message as Proc recorded it, with fields that change meaning by message. code is the
// notification code for WM_NOTIFY, the row's data word for WM_DRAWITEM and the high word of wParam
// for WM_COMMAND. treeItem is filled for three tree notifications and is null otherwise.
struct Seen {
  UINT msg;
  int code;
  int item;
  HTREEITEM treeItem;
  WPARAM wParam;
};
// Holds the messages in order of arrival. SetUp empties it before the dialog is made, so a test
// also finds what creating and showing its own window sent.
std::vector<Seen> g_seen;

// Lists and trees both report through WM_NOTIFY but with different structures behind lParam; the
// class name tells Proc which kind of control is speaking.
bool IsTree(HWND h) {
  char name[32];
  GetClassName(h, name, sizeof name);
  return std::string(name) == "SysTreeView32";
}

LRESULT g_dropAnswer = 0;  // the answer to WM_MOUSEMOVE while a tree drag holds the capture

INT_PTR Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // While the dialog holds the capture, a move is a question about the drop target, and the test's
  // prepared answer goes back. Moves without the capture are neither recorded nor answered.
  if (msg == WM_MOUSEMOVE && GetCapture() == h) {
    g_seen.push_back({msg, 0, 0, nullptr, wp});
    return g_dropAnswer;
  }
  // There is no return here on purpose of the flow below: the capture ends first, and the same
  // message is then recorded further down, where the tests wait for it.
  if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
  if (msg == WM_NOTIFY) {
    const auto* h = reinterpret_cast<NMHDR*>(lp);
    // Taking the capture for the dialog is what sends the rest of a tree drag, its moves and its
    // button-up, to this procedure. It has to happen within the notification, before the next move
    // arrives.
    if (h->code == TVN_BEGINDRAG) SetCapture(GetParent(h->hwndFrom));
    Seen s{msg, h->code, 0, nullptr, wp};
    // Reading past the NMHDR is allowed just where the sender passed the larger structure. Three
    // tree codes carry an NMTREEVIEW; other codes from -400 down keep the header alone, as does a
    // tree's plain click.
    if (h->code == TVN_SELCHANGED || h->code == TVN_ITEMEXPANDING || h->code == TVN_BEGINDRAG)
      s.treeItem = reinterpret_cast<const NMTREEVIEW*>(lp)->itemNew.hItem;
    else if (h->code > -400 && (h->code == NM_DBLCLK || !IsTree(h->hwndFrom)))
      s.item = reinterpret_cast<const NMLISTVIEW*>(lp)->iItem;  // a tree's clicks: header only
    g_seen.push_back(s);
    return 0;
  }
  if (msg == WM_DRAWITEM) {
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    // Draw requests without a device context or with an empty rectangle are not recorded, so an
    // entry stands for a row that could really be painted.
    if (d->CtlType == 2 && d->hDC && d->rcItem.bottom > d->rcItem.top)
      g_seen.push_back(
          {msg, static_cast<int>(d->itemData), static_cast<int>(d->itemID), nullptr, wp});
    return 1;
  }
  if (msg == WM_CONTEXTMENU || msg == WM_LBUTTONUP || msg == WM_COMMAND)
    g_seen.push_back({msg, msg == WM_COMMAND ? static_cast<int>(wp >> 16) : 0, 0, nullptr, wp});
  return msg == WM_INITDIALOG ? 1 : 0;
}

// The size leaves room for the controls placed later: the tree ends at 250 + 220 = 470 of 480
// across, and the list box of the owner-drawn case at 215 + 40 = 255 of 260 down. The number 801
// has to match the one given to WINLAYER_CreateDialog.
WINLAYER_DialogResourceIndex g_dialog{
    801, "Lists", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_OPAQUE, nullptr, 480, 260, nullptr};

// Copies the matching notifications in order of arrival. It does not look at the sender, so list
// and tree notifications with the same code come back together; wParam tells them apart.
std::vector<Seen> Notes(int code) {
  std::vector<Seen> out;
  for (const auto& s : g_seen)
    if (s.msg == WM_NOTIFY && s.code == code) out.push_back(s);
  return out;
}

size_t Count(UINT msg) {
  size_t n = 0;
  for (const auto& s : g_seen) n += s.msg == msg;
  return n;
}

// The native view of these controls is a container, and the GtkTreeView is its child. Signals,
// cell geometry and widget coordinates all belong to that child.
GtkWidget* ViewOf(HWND control) {
  return gtk_bin_get_child(GTK_BIN(WINLAYER_GetNativeView(control)));
}

// Moves the pointer to a point of a control's view (its widget coordinates).
bool MoveTo(HWND control, int x, int y) {
  int ox = 0, oy = 0;
  // xdotool works in screen coordinates, so the view's origin on the screen is added. The view
  // needs its GDK window for this, which is why SetUp waits until it is mapped.
  gdk_window_get_origin(gtk_widget_get_window(ViewOf(control)), &ox, &oy);
  return Xdotool({"mousemove", "--sync", std::to_string(ox + x), std::to_string(oy + y)});
}

// Gives each case a fresh dialog with a list (id 5) holding five rows, Fuzz at 0 to Chorus at 4,
// and an empty tree (id 6). The ids come back as wParam of their notifications.
class ListsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    g_seen.clear();
    dialog = WINLAYER_CreateDialog(&g_dialog, 801, nullptr, Proc, 0);
    ASSERT_NE(dialog, nullptr);
    // WINLAYER_MakeControl takes no parent; the dialog named here becomes the parent of the
    // controls made next, so this call has to come first.
    WINLAYER_MakeSetCurParms(1, 1, 0, 0, dialog, false, false);
    list = WINLAYER_MakeControl("", 5, "SysListView32", LVS_REPORT, 10, 10, 220, 200, 0);
    tree = WINLAYER_MakeControl("", 6, "SysTreeView32", 0, 250, 10, 220, 200, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(tree, nullptr);
    LVCOLUMN c{};
    c.mask = LVCF_WIDTH | LVCF_TEXT;
    c.cx = 120;
    c.pszText = const_cast<char*>("Name");
    ListView_InsertColumn(list, 0, &c);
    for (const char* t : {"Fuzz", "Drive", "Delay", "Reverb", "Chorus"}) {
      LVITEM item{};
      item.mask = LVIF_TEXT;
      // An index beyond the end appends the row, which keeps the rows in the order of the texts.
      item.iItem = 1000;
      item.pszText = const_cast<char*>(t);
      ListView_InsertItem(list, &item);
    }
    GtkWidget* top =
        gtk_widget_get_toplevel(static_cast<GtkWidget*>(WINLAYER_GetNativeView(dialog)));
    gtk_window_move(GTK_WINDOW(top), 20, 20);
    ShowWindow(dialog, SW_SHOW);
    // Showing a window takes effect through the event loop. Until both views are mapped they have
    // no usable place on the screen, and pointer moves would miss them.
    ASSERT_TRUE(PumpUntil(
        [&] { return gtk_widget_get_mapped(ViewOf(list)) && gtk_widget_get_mapped(ViewOf(tree)); },
        10000));
    PumpFor(100);
  }
  void TearDown() override {
    // A drag case that stops halfway leaves the button held on the shared display; releasing it
    // first keeps the next case from starting in the middle of a drag.
    Xdotool({"mouseup", "1"});
    DestroyWindow(dialog);
    PumpFor(20);
  }
  // The middle of a row, in the list view's widget coordinates.
  POINT RowPoint(int row) {
    RECT r{};
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns a point.
    EXPECT_TRUE(ListView_GetItemRect(list, row, &r, 0));
    return {30, (r.top + r.bottom) / 2};
  }
  PointerTurn turn_;  // the whole test: every case may move the pointer
  HWND dialog = nullptr, list = nullptr, tree = nullptr;
};

TEST_F(ListsOnScreen, RowsLieOneUnderTheOtherBelowTheHeader) {
  EXPECT_GT(WINLAYER_GetListViewHeaderHeight(list), 0);
  RECT r0{}, r1{};
  ASSERT_TRUE(ListView_GetItemRect(list, 0, &r0, 0));
  ASSERT_TRUE(ListView_GetItemRect(list, 1, &r1, 0));
  EXPECT_GT(r0.bottom, r0.top);
  // The rectangles touch, so the space between rows belongs to the rows and no point between two
  // of them is left uncovered.
  EXPECT_EQ(r1.top, r0.bottom);
  EXPECT_EQ(ListView_GetTopIndex(list), 0);
  LVHITTESTINFO hit{RowPoint(3), 0, 0, 0};
  EXPECT_EQ(ListView_HitTest(list, &hit), 3);
  EXPECT_EQ(hit.flags, UINT{LVHT_ONITEMLABEL});
}

TEST_F(ListsOnScreen, ScrollingBringsRowsIntoView) {
  // With the five rows of SetUp this makes 65, the last one at index 64.
  for (int i = 0; i < 60; ++i) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = 1000;
    item.pszText = const_cast<char*>("more");
    ListView_InsertItem(list, &item);
  }
  PumpFor(50);
  const int perPage = ListView_GetCountPerPage(list);
  EXPECT_GT(perPage, 3);
  EXPECT_LT(perPage, 20);
  ListView_EnsureVisible(list, 50, FALSE);
  // With fewer than 20 rows to a page, row 50 can be in view only if the top row lies beyond 30.
  ASSERT_TRUE(PumpUntil([&] { return ListView_GetTopIndex(list) > 30; }));
  // The condition above may hold while the view is still moving, so it gets time to settle before
  // the top row is read.
  PumpFor(100);
  const int top = ListView_GetTopIndex(list);
  EXPECT_LE(top, 50);
  EXPECT_GT(top + perPage, 50);
  POINT origin{};
  ASSERT_TRUE(ListView_GetScroll(list, &origin));
  EXPECT_GT(origin.y, 0);
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list, top, &r, 0));
  // Item rectangles do not include the scroll offset; subtracting it gives the place within the
  // visible view.
  EXPECT_LE(r.top - origin.y, WINLAYER_GetListViewHeaderHeight(list) + 1);  // just under the header
  ListView_EnsureVisible(list, 999, FALSE);  // clamped to the last row
  // The last page of 65 rows starts near 65 - perPage, and the limit is a few rows looser: with 10
  // to a page that is 55, and anything above 48 passes.
  ASSERT_TRUE(PumpUntil([&] { return ListView_GetTopIndex(list) > 60 - perPage - 2; }));
}

TEST_F(ListsOnScreen, ADragBeginsOnceAndEndsWithButtonUpAndNoClick) {
  const POINT p = RowPoint(1);
  ASSERT_TRUE(MoveTo(list, p.x, p.y));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  PumpFor(50);
  // Eight small steps end 16 to the right and 24 down. Moves keep coming after the drag has begun,
  // so a second LVN_BEGINDRAG would show in the count.
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(MoveTo(list, p.x + 2 * i, p.y + 3 * i));
    PumpFor(20);
  }
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(PumpUntil([] { return Count(WM_LBUTTONUP) > 0; }));
  PumpFor(50);
  auto begins = Notes(LVN_BEGINDRAG);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].item, 1);
  EXPECT_EQ(begins[0].wParam, 5u);
  EXPECT_TRUE(Notes(NM_CLICK).empty());
  // The row under the press stays selected, although the pointer was released further down.
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
}

TEST_F(ListsOnScreen, ARightClickSelectsTheRowAndAsksForAContextMenu) {
  const POINT p = RowPoint(3);
  ASSERT_TRUE(MoveTo(list, p.x, p.y));
  ASSERT_TRUE(Xdotool({"click", "3"}));
  ASSERT_TRUE(PumpUntil([] { return Count(WM_CONTEXTMENU) > 0; }));
  // Nothing is pumped after the wait for WM_CONTEXTMENU, so the NM_RCLICK must have arrived by the
  // time the menu request was seen.
  auto right = Notes(NM_RCLICK);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].item, 3);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 3);
  EXPECT_EQ(ListView_GetSelectedCount(list), 1);
  for (const auto& s : g_seen) {
    if (s.msg == WM_CONTEXTMENU) {
      // The menu request names the control by its handle, unlike the notifications, which carry
      // its id.
      EXPECT_EQ(s.wParam, reinterpret_cast<WPARAM>(list));
    }
  }
}

TEST_F(ListsOnScreen, AClickSelectsARowAndNotifies) {
  const POINT p = RowPoint(2);
  ASSERT_TRUE(MoveTo(list, p.x, p.y));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  ASSERT_TRUE(PumpUntil([] { return !Notes(NM_CLICK).empty(); }));
  EXPECT_EQ(Notes(NM_CLICK)[0].item, 2);
  ASSERT_FALSE(Notes(LVN_ITEMCHANGED).empty());
  EXPECT_EQ(Notes(LVN_ITEMCHANGED)[0].item, 2);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
}

TEST_F(ListsOnScreen, ArrowKeysMoveTheSelectionAndNotify) {
  const POINT p = RowPoint(1);
  ASSERT_TRUE(MoveTo(list, p.x, p.y));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return ListView_GetNextItem(list, -1, LVNI_SELECTED) == 1; }));
  // Forgets the changes caused by the click, so that what is found afterwards comes from the arrow
  // key.
  g_seen.clear();
  ASSERT_TRUE(Xdotool({"key", "Down"}));  // the click gave the list the focus
  ASSERT_TRUE(PumpUntil([&] { return ListView_GetNextItem(list, -1, LVNI_SELECTED) == 2; }));
  auto changed = Notes(LVN_ITEMCHANGED);
  ASSERT_FALSE(changed.empty());
  // The last change is the one compared, which leaves room for a notice about row 1 losing its
  // selection before it.
  EXPECT_EQ(changed.back().item, 2);
  EXPECT_EQ(ListView_GetSelectedCount(list), 1);
}

TEST_F(ListsOnScreen, OwnerDrawnListBoxRowsAreDrawnByTheParent) {
  WINLAYER_MakeSetCurParms(1, 1, 0, 0, dialog, false, false);
  HWND box = WINLAYER_MakeListBox(8, 10, 215, 220, 40, LBS_OWNERDRAWFIXED);
  ASSERT_NE(box, nullptr);
  for (const char* t : {"one", "two"})
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  // A value unlike the row index shows that itemData and itemID are not mixed up. It is set before
  // any events are pumped, so the painting from the main loop already finds it.
  SendMessage(box, LB_SETITEMDATA, 1, 42);
  ASSERT_TRUE(PumpUntil([] {
    bool second = false;
    for (const auto& s : g_seen) second |= s.msg == WM_DRAWITEM && s.item == 1;
    return second;
  }));
  for (const auto& s : g_seen) {
    if (s.msg == WM_DRAWITEM && s.item == 1) {
      EXPECT_EQ(s.code, 42);  // the row's data word
      EXPECT_EQ(s.wParam, 8u);
    }
  }
  // The one column of a list box is as wide as the visible area, not wider.
  EXPECT_EQ(gtk_widget_get_allocated_width(static_cast<GtkWidget*>(WINLAYER_GetNativeView(box))),
            220);
  EXPECT_EQ(ListView_GetColumnWidth(box, 0), gtk_widget_get_allocated_width(ViewOf(box)));
}

TEST_F(ListsOnScreen, TheMenuKeyAsksForTheSelectedRowsMenu) {
  // The row is selected by the program and GTK's keyboard signal for menus is emitted directly, so
  // the pointer plays no part in finding the row.
  ListView_SetItemState(list, 4, LVIS_SELECTED, LVIS_SELECTED);
  gboolean handled = FALSE;
  g_signal_emit_by_name(ViewOf(list), "popup-menu", &handled);
  EXPECT_TRUE(handled);
  auto right = Notes(NM_RCLICK);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].item, 4);
}

TEST_F(ListsOnScreen, TreeItemsExpandAndSelectByClicks) {
  TVINSERTSTRUCT in{};
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
  in.item.pszText = const_cast<char*>("Amps");
  in.item.cChildren = 1;
  HTREEITEM amps = TreeView_InsertItem(tree, &in);
  in.hParent = amps;
  // The structure is used again: cChildren still holds 1 from the parent, but the mask no longer
  // names it, so the new item gets its text alone.
  in.item.mask = TVIF_TEXT;
  in.item.pszText = const_cast<char*>("Clean");
  HTREEITEM clean = TreeView_InsertItem(tree, &in);
  ASSERT_TRUE(TreeView_Expand(tree, amps, TVE_EXPAND));
  PumpFor(50);
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(tree));
  // The path 0, 0 is the first child of the first top-level row; -1 ends the list of indices.
  GtkTreePath* path = gtk_tree_path_new_from_indices(0, 0, -1);
  GdkRectangle cell{};
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  // Cell areas are measured in the inner window of the tree view, while pointer moves and hit
  // tests here use widget coordinates, so the middle of the cell is converted before both.
  gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + cell.width / 2,
                                                    cell.y + cell.height / 2, &wx, &wy);
  ASSERT_TRUE(MoveTo(tree, wx, wy));
  ASSERT_TRUE(Xdotool({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return TreeView_GetSelection(tree) == clean; }));
  EXPECT_FALSE(Notes(NM_CLICK).empty());
  auto changed = Notes(TVN_SELCHANGED);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().treeItem, clean);
  TVHITTESTINFO hit{{wx, wy}, 0, nullptr};
  EXPECT_EQ(TreeView_HitTest(tree, &hit), clean);
}

// The list's view drawn into an image, for reading pixels in its widget coordinates.
class Snapshot {
 public:
  // The widget is drawn once, here. Later changes to it do not show, so a case that alters the
  // list takes a new snapshot.
  explicit Snapshot(GtkWidget* w) : surface_(SurfaceFor(w)) {
    cairo_t* cr = cairo_create(surface_);
    gtk_widget_draw(w, cr);
    cairo_destroy(cr);
    // Cairo may still hold drawing back; it has to be flushed before the pixels are read directly.
    cairo_surface_flush(surface_);
  }
  ~Snapshot() { cairo_surface_destroy(surface_); }
  // The destructor destroys the surface, so a copy would destroy it a second time.
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  uint32_t At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // RGB24 stores each pixel in four bytes with the top one unused; the mask leaves 0xRRGGBB.
    // Rows are stride bytes apart, which can be more than width * 4. The point must lie inside the
    // image, as no check is made.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  }

 private:
  // A widget still waiting for its allocation draws nothing (GTK warns): on a busy machine the
  // frame clock may not have laid out the window yet, so the window is laid out first.
  static cairo_surface_t* SurfaceFor(GtkWidget* w) {
    gtk_container_check_resize(GTK_CONTAINER(gtk_widget_get_toplevel(w)));
    return cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(w),
                                      gtk_widget_get_allocated_height(w));
  }

  cairo_surface_t* surface_;
};

// The list's stored height for a row, without the space between rows; the distance from one row to
// the next is 2 more.
int RowHeight(HWND list) {
  return static_cast<int>(WinLayerFindList(list).list->rowHeight);
}

TEST_F(ListsOnScreen, StatusImagesStandBeforeTheTextOfTheirRows) {
  std::vector<uint32_t> blue(16 * 16, 0xFF0000FFu);
  HBITMAP image = CreateBitmap(16, 16, 1, 32, blue.data());
  HIMAGELIST images = ImageList_CreateEx();
  ImageList_Add(images, image, nullptr);
  // The bitmap goes before the rows are painted, so the image list has to have its own hold on the
  // pixels.
  DeleteObject(image);
  ListView_SetImageList(list, images, LVSIL_STATE);
  // The image number lies in the bits from 16 up and counts from 1: here 1 picks the sole image,
  // and the 0 of the other rows means none.
  ListView_SetItemState(list, 0, 1u << 16, LVIS_STATEIMAGEMASK);
  PumpFor(50);

  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(list));
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  const int h = RowHeight(list);
  // The image is a square no taller than the row: 16, or the row height if that is less.
  const int side = std::min(16, h);
  auto squareMiddle = [&](int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell{};
    gtk_tree_view_get_cell_area(view, path, column, &cell);
    gtk_tree_path_free(path);
    POINT p{};
    // The square keeps the same distance from the left as from above. In a cell 20 high with a
    // side of 16 the margin is 2, and the middle lies 2 + 8 = 10 from the cell's left edge.
    const int margin = (cell.height - side) / 2;
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + margin + side / 2,
                                                      cell.y + cell.height / 2, &p.x, &p.y);
    return p;
  };
  {
    Snapshot shot(GTK_WIDGET(view));
    const POINT withImage = squareMiddle(0), without = squareMiddle(1);
    EXPECT_EQ(shot.At(withImage.x, withImage.y), 0x0000FFu);
    EXPECT_NE(shot.At(without.x, without.y), 0x0000FFu);
  }
  // The first column's text starts a row height and 2 further right, image or not.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  ASSERT_EQ(g_list_length(cells), 2u);
  auto* text = GTK_CELL_RENDERER(g_list_nth_data(cells, 1));
  // Frees the list alone; the renderers belong to the column, so text stays valid.
  g_list_free(cells);
  for (int row : {0, 1}) {
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(view), &it, nullptr, row));
    // One renderer serves all rows, so the row's values are loaded into it before its position is
    // asked for.
    gtk_tree_view_column_cell_set_cell_data(column, gtk_tree_view_get_model(view), &it, FALSE,
                                            FALSE);
    int start = -1, width = 0;
    ASSERT_TRUE(gtk_tree_view_column_cell_get_position(column, text, &start, &width));
    EXPECT_EQ(start, h + 2) << "row " << row;
  }
  // The list lets go of the images before they are destroyed, so that it is not left pointing at
  // them.
  ListView_SetImageList(list, nullptr, LVSIL_STATE);
  ImageList_Destroy(images);
}

TEST_F(ListsOnScreen, GridLinesTakeTheGridColourAndKeepTheRowAndColumnGeometry) {
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH | LVCF_TEXT;
  c.cx = 60;
  c.pszText = const_cast<char*>("Kind");
  ListView_InsertColumn(list, 1, &c);
  PumpFor(30);
  auto rect = [&](int row, int sub) {
    RECT r{};
    EXPECT_TRUE(ListView_GetSubItemRect(list, row, sub, 0, &r));
    return r;
  };
  const int pitch = RowHeight(list) + 2;
  EXPECT_EQ(rect(1, -1).top - rect(0, -1).top, pitch);
  // A column's rectangle is its width and the space between cells, in display order; the last
  // one fills the view, which is not its own width.
  EXPECT_EQ(rect(0, 0).left, 0);
  // The width of 120 and 3 for the space between cells.
  EXPECT_EQ(rect(0, 0).right, 123);
  EXPECT_EQ(rect(0, 1).left, 123);
  EXPECT_EQ(rect(0, 1).right, gtk_widget_get_allocated_width(ViewOf(list)));
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 60);

  ListView_SetExtendedListViewStyleEx(list, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
  // The colour is compared unchanged with the pixels below, so red sits in the high byte here,
  // whereas a Win32 COLORREF has it in the low one.
  ListView_SetGridColor(list, 0xFF0000);
  PumpFor(30);
  // Switching the lines on must not move the rows: a line uses the last pixel of the existing
  // space instead of adding to it.
  EXPECT_EQ(rect(1, -1).top - rect(0, -1).top, pitch);
  GtkWidget* view = ViewOf(list);
  {
    Snapshot shot(view);
    const RECT row0 = rect(0, 0), row2 = rect(2, 0);
    EXPECT_EQ(shot.At(30, row0.bottom - 1), 0xFF0000u);                           // under a row
    EXPECT_EQ(shot.At(row2.right - 1, (row2.top + row2.bottom) / 2), 0xFF0000u);  // beside a column
    EXPECT_NE(shot.At(60, (row2.top + row2.bottom) / 2), 0xFF0000u);              // inside a cell
  }
  // Lists the columns from left to right, so column 1 now comes first. Its rectangle is then 60 +
  // 3 = 63 wide, and column 0 becomes the one that fills the view while its own width stays 120.
  const int order[] = {1, 0};
  ASSERT_TRUE(ListView_SetColumnOrderArray(list, 2, order));
  PumpFor(30);
  EXPECT_EQ(rect(0, 1).left, 0);
  EXPECT_EQ(rect(0, 1).right, 63);
  EXPECT_EQ(rect(0, 0).left, 63);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 120);
  ListView_SetExtendedListViewStyleEx(list, LVS_EX_GRIDLINES, 0);
  PumpFor(30);
  Snapshot plain(view);
  const RECT row0 = rect(0, 0);
  // Column 0 now starts at 63, so x = 80 lies inside it, on the same pixel row that carried the
  // line before.
  EXPECT_NE(plain.At(80, row0.bottom - 1), 0xFF0000u);
}

TEST_F(ListsOnScreen, AUsersDragOfTheLastColumnsEdgeIsItsWidthAlsoWhileItFillsTheView) {
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(list));
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  const int shown = gtk_tree_view_column_get_width(column);
  ASSERT_GT(shown, 123);  // the only column fills the view beyond its own 120 + 3
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 120);
  // The edge between the header's end and the view's: dragged 50 to the left.
  const int y = WINLAYER_GetListViewHeaderHeight(list) / 2;
  // Two pixels inside the column's right end and at half the header's height, where GTK lets the
  // user take hold of the edge.
  ASSERT_TRUE(MoveTo(list, shown - 2, y));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  PumpFor(50);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(MoveTo(list, shown - 2 - 10 * i, y));
    PumpFor(30);
  }
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  PumpFor(50);
  const int dragged = gtk_tree_view_column_get_fixed_width(column);
  // The pointer went 50 to the left; asking for more than 30 leaves room for what is lost at the
  // start of the drag.
  EXPECT_LT(dragged, shown - 30);
  // GTK's width includes the 3 between cells and the list's does not: a column of 173 in GTK is
  // reported as 170.
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), dragged - 3);
  // The program's own width is not taken for a drag.
  ASSERT_TRUE(ListView_SetColumnWidth(list, 0, 90));
  PumpFor(30);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 90);
}

TEST_F(ListsOnScreen, TheTreesColumnIsAsWideAsTheVisibleAreaAndItsSelectedRowIsFilledAcross) {
  auto add = [&](HTREEITEM parent, const char* text) {
    TVINSERTSTRUCT in{};
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    in.item.pszText = const_cast<char*>(text);
    // The comparison gives 1 for top-level items and 0 for the others, so just the former are
    // flagged as having children.
    in.item.cChildren = parent == TVI_ROOT;
    return TreeView_InsertItem(tree, &in);
  };
  HTREEITEM amps = add(TVI_ROOT, "Amps");
  add(amps, "A text far longer than the tree is wide, which the column does not follow");
  add(TVI_ROOT, "Cabs");
  ASSERT_TRUE(TreeView_Expand(tree, amps, TVE_EXPAND));
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(tree));
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  auto visibleWidth = [&] {
    GdkRectangle v{};
    gtk_tree_view_get_visible_rect(view, &v);
    return v.width;
  };
  // Narrower than the 300 it starts with at most, and wider again: the column follows.
  for (int width : {150, 200}) {
    SetWindowPos(tree, nullptr, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(
        PumpUntil([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(view)) <= width; }));
    // When growing from 150 to 200 the old width already meets the condition above, so this pause
    // is what gives the new layout time to arrive.
    PumpFor(50);
    EXPECT_EQ(gtk_tree_view_column_get_width(column), visibleWidth()) << width;
    EXPECT_LE(visibleWidth(), width);
    // Up to 40 may go to a scroll bar and the frame.
    EXPECT_GT(visibleWidth(), width - 40);
  }

  const COLORREF colours[] = {0xFF0000, 0xFFFFFF, 0x00FF00, 0x000000};
  ListView_SetSelColors(tree, colours, 4);
  TreeView_SelectItem(tree, amps);
  PumpFor(300);
  // Which fill applies depends on the focus, which the display decides: entry 0 of the colours is
  // used with it and entry 2 without.
  const uint32_t fill = gtk_widget_has_focus(GTK_WIDGET(view)) ? 0xFF0000u : 0x00FF00u;
  auto rowMiddle = [&](int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area{};
    // The background area spans the full height of the row including its spacing, so its middle is
    // sure to lie on the row's fill.
    gtk_tree_view_get_background_area(view, path, column, &area);
    gtk_tree_path_free(path);
    int x = 0, y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, area.y + area.height / 2, &x, &y);
    return y;
  };
  Snapshot shot(GTK_WIDGET(view));
  const int right = gtk_widget_get_allocated_width(GTK_WIDGET(view)) - 2;
  // The selected row from its left edge (before the expander) to its right one.
  EXPECT_EQ(shot.At(1, rowMiddle(0)), fill);
  EXPECT_EQ(shot.At(right, rowMiddle(0)), fill);
  EXPECT_NE(shot.At(1, rowMiddle(1)), fill);
}

// The rows the tree view shows, by text, depth-first through open rows.
std::vector<std::string> ShownTreeRows(HWND tree) {
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(tree));
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  std::vector<std::string> out;
  // A lambda held in auto cannot name itself; std::function lets walk call itself for the rows
  // below an open one.
  std::function<void(GtkTreeIter*)> walk = [&](GtkTreeIter* parent) {
    GtkTreeIter it;
    // A null parent stands for the top level. A row without children ends the recursion here.
    if (!gtk_tree_model_iter_children(model, &it, parent)) return;
    do {
      gpointer key = nullptr;
      // Column 0 of the model holds the item's handle. A row with a null handle has no item behind
      // it and is listed as "<empty>", which makes the comparisons fail if such a row ever shows.
      gtk_tree_model_get(model, &it, 0, &key, -1);
      std::string text = "<empty>";
      if (key) {
        char buf[64] = {};
        TVITEM item{};
        item.mask = TVIF_HANDLE | TVIF_TEXT;
        item.hItem = static_cast<HTREEITEM>(key);
        item.pszText = buf;
        item.cchTextMax = sizeof buf;
        TreeView_GetItem(tree, &item);
        text = buf;
      }
      out.push_back(text);
      GtkTreePath* path = gtk_tree_model_get_path(model, &it);
      // Children of a closed row are in the model as well, so being open in the view decides
      // whether they are listed.
      const bool open = gtk_tree_view_row_expanded(view, path);
      gtk_tree_path_free(path);
      if (open) walk(&it);
    } while (gtk_tree_model_iter_next(model, &it));
  };
  walk(nullptr);
  return out;
}

TEST_F(ListsOnScreen, AnOpenTreeItemWithoutChildrenShowsNoEmptyRow) {
  auto add = [&](HTREEITEM parent, const char* text, bool children) {
    TVINSERTSTRUCT in{};
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    in.item.pszText = const_cast<char*>(text);
    in.item.cChildren = children ? 1 : 0;
    return TreeView_InsertItem(tree, &in);
  };
  HTREEITEM amps = add(TVI_ROOT, "Amps", true);
  HTREEITEM cabs = add(TVI_ROOT, "Cabs", true);
  add(TVI_ROOT, "Mics", false);
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(tree));
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  // GTK offers an expander where the model reports a child, so the question goes to the model and
  // not to the item's flag.
  auto hasExpander = [&](int row) {
    GtkTreeIter it;
    return gtk_tree_model_iter_nth_child(model, &it, nullptr, row) &&
           gtk_tree_model_iter_has_child(model, &it);
  };
  using Rows = std::vector<std::string>;
  // Closed, a flagged item shows an expander; no row of it shows.
  EXPECT_TRUE(hasExpander(0));
  EXPECT_FALSE(hasExpander(2));
  EXPECT_EQ(ShownTreeRows(tree), (Rows{"Amps", "Cabs", "Mics"}));

  // Opened by the program, and by the user (GTK's own expansion, which asks first).
  ASSERT_TRUE(TreeView_Expand(tree, amps, TVE_EXPAND));
  GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
  EXPECT_TRUE(gtk_tree_view_expand_row(view, path, FALSE));
  gtk_tree_path_free(path);
  PumpFor(30);
  // Both open items have lost their placeholder: the list is the same as when they were closed.
  EXPECT_EQ(ShownTreeRows(tree), (Rows{"Amps", "Cabs", "Mics"}));
  TVITEM state{};
  state.mask = TVIF_HANDLE;
  state.hItem = cabs;
  ASSERT_TRUE(TreeView_GetItem(tree, &state));
  // An expansion made in GTK must also reach the item's own state, which is what the program
  // reads.
  EXPECT_TRUE(state.state & TVIS_EXPANDED);
  // One notice came from the program's call and one from GTK's expansion, in that order.
  ASSERT_EQ(Notes(TVN_ITEMEXPANDING).size(), 2u);
  EXPECT_EQ(Notes(TVN_ITEMEXPANDING)[1].treeItem, cabs);

  // A child added to an open item shows at once; closing an empty one brings its expander back.
  add(cabs, "4x12", false);
  EXPECT_EQ(ShownTreeRows(tree), (Rows{"Amps", "Cabs", "4x12", "Mics"}));
  ASSERT_TRUE(TreeView_Expand(tree, amps, TVE_COLLAPSE));
  EXPECT_TRUE(hasExpander(0));
  EXPECT_EQ(ShownTreeRows(tree), (Rows{"Amps", "Cabs", "4x12", "Mics"}));
  // Deleting the last child of a closed flagged item keeps its expander.
  ASSERT_TRUE(TreeView_Expand(tree, cabs, TVE_COLLAPSE));
  // cabs is closed at this point and "4x12" was its one child, so the flag alone must bring the
  // expander back.
  TreeView_DeleteItem(tree, TreeView_GetChild(tree, cabs));
  EXPECT_TRUE(hasExpander(1));
  EXPECT_EQ(ShownTreeRows(tree), (Rows{"Amps", "Cabs", "Mics"}));
}

TEST_F(ListsOnScreen, ATreeDragWithTheCaptureAsksWhereToDropAndEndsWithButtonUp) {
  HTREEITEM items[3];
  const char* names[3] = {"Boost", "Phaser", "Tremolo"};
  for (int i = 0; i < 3; ++i) {
    TVINSERTSTRUCT in{};
    in.hParent = TVI_ROOT;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM;
    in.item.pszText = const_cast<char*>(names[i]);
    in.item.lParam = 100 + i;
    items[i] = TreeView_InsertItem(tree, &in);
  }
  PumpFor(50);
  GtkTreeView* view = GTK_TREE_VIEW(ViewOf(tree));
  auto rowPoint = [&](int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell{};
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
    gtk_tree_path_free(path);
    POINT p{};
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + 20, cell.y + cell.height / 2,
                                                      &p.x, &p.y);
    return p;
  };
  const POINT from = rowPoint(0), to = rowPoint(2);
  // Proc gives this handle back for moves during the drag, naming the third item as the place to
  // drop.
  g_dropAnswer = reinterpret_cast<LRESULT>(items[2]);
  ASSERT_TRUE(MoveTo(tree, from.x, from.y));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  PumpFor(50);
  for (int i = 1; i <= 10; ++i) {
    // Ten even steps lead from the first row to the third: over a distance of 40 the pointer goes
    // down 4 at a time. Several of them have to follow the start of the drag for WM_MOUSEMOVE to
    // be counted.
    ASSERT_TRUE(MoveTo(tree, from.x + i, from.y + (to.y - from.y) * i / 10));
    PumpFor(30);
  }
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(PumpUntil([] { return Count(WM_LBUTTONUP) > 0; }));
  auto begins = Notes(TVN_BEGINDRAG);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].treeItem, items[0]);
  // The dragged item keeps the selection; neither the rows passed nor the answered drop target
  // take it.
  EXPECT_EQ(TreeView_GetSelection(tree), items[0]);
  EXPECT_GT(Count(WM_MOUSEMOVE), 0u);
  // Proc released the capture on the button-up; had that message not reached the dialog, the
  // capture would still be held.
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace listview_gtk
}  // namespace
