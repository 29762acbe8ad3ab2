#pragma once
// The plain-code half of a list view or list box: style, rows, columns, looks and mouse
// tracking, with the hooks the toolkit half implements to show them. It is the behaviour of the
// control's window record; tests use it without a toolkit. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "windowing/controls/winlayer_control.h"
#include "windowing/lists/winlayer_listview.h"
#include "windowing/lists/winlayer_listview_model.h"
#include "windowing/windows/winlayer_window.h"

struct WinLayerListColumn {
  int format = LVCFMT_LEFT;
  double width = 100;
  bool hidden = false;
  std::string title;
  int sortIndicator = 0;    // HDF_SORTUP, HDF_SORTDOWN or 0
  bool statusCell = false;  // shows the status image list's entry before its text
};

// A rectangle in the table's content coordinates (y down from the first row's top).
struct WinLayerListRect {
  double x = 0, y = 0, w = 0, h = 0;
};

class WinLayerListView : public WinLayerControl {
 public:
  const char* ClassName(const WinLayerWindow& self) const override;
  // List-box messages and the redraw switch; the rest goes to DefWindowProc.
  LRESULT OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam) override;
  // GWL_STYLE written: the list behaves by its new style (selection, sorting).
  void WriteStyle(WinLayerWindow& self, LONG value) override;

  LONG listStyle = 0;
  int lbMode = 0;  // 1 for a list box
  WinLayerListModel model;
  std::vector<WinLayerListColumn> columns;  // in column-index order
  std::vector<int> displayOrder;            // display position -> column index
  bool subItemImages = false;
  bool gridLines = false;
  bool columnReordering = false;
  HIMAGELIST statusImages = nullptr;
  int statusImageType = -1;         // -1 none, 1 state images, 2 small images
  std::vector<COLORREF> selColors;  // empty: the toolkit's highlight
  COLORREF bgColor = 0, fgColor = 0, gridColor = 0;
  bool hasBgColor = false, hasFgColor = false, hasGridColor = false;
  unsigned fastClickMask = 0;
  double rowHeight = 18;

  // Mouse tracking (winlayer_listview_mouse.cpp).
  int leftMouseMoveCount = 0;
  bool fakeRightMouse = false;
  int startItem = -1;
  int startSubItem = -1;
  int startClickMode = 0;  // 1 state-image click, 2 drag started, 4 fast click sent

  bool inItemStateNotice = false;  // ListView_SetItemState is being answered
  int updateBatch = 0;             // WM_SETREDRAW nesting

  bool IsListBox() const { return lbMode != 0; }
  // Selecting one row keeps the others selected.
  bool ExtendsSelection() const {
    return IsListBox() ? (listStyle & LBS_EXTENDEDSEL) != 0 : (listStyle & LVS_SINGLESEL) == 0;
  }
  bool HasHeader() const {
    return !IsListBox() && (listStyle & LVS_REPORT) && !(listStyle & LVS_NOCOLUMNHEADER);
  }
  int DisplayPosition(int column) const;
  int ColumnAtDisplay(int position) const;

  // ---- what the toolkit half shows; without one these do nothing ----
  virtual void ViewReload() {}
  virtual void ViewRedraw() {}
  virtual void ViewColumnsChanged() {}
  virtual void ViewSelectionChanged() {}
  virtual void ViewScrollToRow(int /*row*/) {}
  virtual void ViewScrollToColumn(int /*column*/) {}
  virtual bool ViewHasScroller() const { return true; }
  // Visible part of the content; without a toolkit the whole table from the top.
  virtual WinLayerListRect ViewVisibleRect() const;
  virtual double ViewHeaderHeight() const { return HasHeader() ? 17 : 0; }
  // Space between cells across and down; a column's rectangle is its width plus the first.
  static constexpr double kIntercellWidth = 3, kIntercellHeight = 2;
  virtual double RowPitch() const { return rowHeight + kIntercellHeight; }
  virtual int ViewRowAt(double x, double y) const;
  virtual int ViewColumnAt(double x, double y) const;  // column index, -1 for none
  // Cell (column index) or whole row (column -1), widened by the intercell spacing.
  virtual WinLayerListRect ViewCellRect(int row, int column) const;
  // A content point in the parent's client coordinates and on the screen.
  virtual POINT ViewPointInParent(double x, double y) const {
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
  virtual POINT ViewScreenPoint(double x, double y) const { return ViewPointInParent(x, y); }
};

// Row height of list and tree views by the font scale of their dialog.
double WinLayerListRowHeight(double fontScale, bool noSmallFont);

// A live list control by handle; empty for anything else.
struct WinLayerListRef {
  std::shared_ptr<WinLayerWindow> record;
  WinLayerListView* list = nullptr;
  explicit operator bool() const { return list != nullptr; }
};
WinLayerListRef WinLayerFindList(HWND hwnd);

// Sends the parent (the dialog view that owns the list) an NMLISTVIEW; its answer.
LRESULT WinLayerListNotifyView(WinLayerWindow& record, int code, int item, int subItem, POINT point,
                               LPARAM param, UINT newState = 0);
NMLISTVIEW WinLayerListNotice(int item, int subItem, POINT point, LPARAM param, UINT newState = 0);

// ---- shared by list and tree views ----
// lParam of the points they send: x in the low 16 bits, y in the high 16 bits.
LPARAM WinLayerPackPoint(POINT p);
// A right click: the parent is sent NM_RCLICK with header (the rest of its record filled by
// the caller) and, when it answers 0, asked for a context menu at the screen point.
void WinLayerNotifyRightClick(WinLayerWindow& record, NMHDR* header, POINT screen);
// WM_CONTEXTMENU to the parent, naming the control.
void WinLayerAskContextMenu(WinLayerWindow& record, POINT screen);

// Asks the parent for an owner-data row's texts; the answer's text points into buf or at the
// parent's own string.
LVITEM WinLayerListAskDisplayInfo(WinLayerWindow& record, WinLayerListView& list, int row,
                                  int subItem, UINT mask, char* buf, int capacity);

// What a cell shows: its text, and the status image list's entry before it (index + 1; 0 for
// none, and always 0 in a column without a status cell). Owner data asks the parent.
struct WinLayerListCellValue {
  std::string text;
  int image = 0;
};
WinLayerListCellValue WinLayerListCellValueAt(WinLayerWindow& record, WinLayerListView& list,
                                              int row, int column);

// What a user's click or key did to the selection: notifies the parent as the toolkit's
// selection-change callback would (WM_COMMAND code 1 for a list box, else LVN_ITEMCHANGED
// for the selected row).
void WinLayerListUserSelectionChanged(WinLayerWindow& record, WinLayerListView& list);
// How a cell looks: the parent's custom-draw colour, else the selection colours, else the
// list's own colours. focused: the list has the keyboard focus.
struct WinLayerCellLook {
  bool hasText = false;
  COLORREF text = 0;
  bool hasBack = false;
  COLORREF back = 0;
};
WinLayerCellLook WinLayerListCellLook(WinLayerWindow& record, WinLayerListView& list, int row,
                                      int column, bool focused);

// A double click: list boxes WM_COMMAND code 2, list views NM_DBLCLK with the row and column.
void WinLayerListDoubleClick(WinLayerWindow& record, WinLayerListView& list, double x, double y,
                             bool overHeader);
// The menu key (the accessibility show-menu action): NM_RCLICK for the selected row.
void WinLayerListMenuKey(WinLayerWindow& record, WinLayerListView& list);
// A click on a column header of a list view.
void WinLayerListColumnClick(WinLayerWindow& record, WinLayerListView& list, int column);

// Mouse events in content coordinates; modifiers WINLAYER_KEYMOD_* bits. Return whether the
// toolkit should still run its own handling (never: selection is made here).
struct WinLayerListMouse {
  double x = 0, y = 0;
  int clickCount = 1;
  bool control = false;  // the Control key (right-click emulation)
  bool shift = false;
  bool toggle = false;  // the key that adds a row to the selection
};
void WinLayerListMouseDown(WinLayerWindow& record, WinLayerListView& list,
                           const WinLayerListMouse& m);
void WinLayerListMouseDragged(WinLayerWindow& record, WinLayerListView& list,
                              const WinLayerListMouse& m);
void WinLayerListMouseUp(WinLayerWindow& record, WinLayerListView& list,
                         const WinLayerListMouse& m);
void WinLayerListRightMouseUp(WinLayerWindow& record, WinLayerListView& list,
                              const WinLayerListMouse& m);
