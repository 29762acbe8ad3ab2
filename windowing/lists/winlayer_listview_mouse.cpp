// Geometry, hit testing, scrolling and mouse handling of list views. Points are in the table's
// coordinates: y down, the header on top (rows start below it), scrolled content included.
#include <algorithm>
#include <cmath>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

POINT Rounded(double x, double y) {
  return {static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
}

double ContentWidth(const WinLayerListView& list) {
  double w = 0;
  for (int c : list.displayOrder) {
    const auto& col = list.columns[static_cast<size_t>(c)];
    if (!col.hidden) w += col.width + WinLayerListView::kIntercellWidth;
  }
  return w;
}

LPARAM RowParam(const WinLayerListView& list, int row) {
  // Row has no const form; the cast is only for the lookup, and the row is just read.
  const WinLayerListRow* r = const_cast<WinLayerListModel&>(list.model).Row(row);
  return r ? r->param : 0;
}

void UserSelected(WinLayerWindow& record, WinLayerListView& list, bool changed) {
  if (!changed) return;
  // The view is told before the parent, and neither hears of a click that changed nothing.
  list.ViewSelectionChanged();
  WinLayerListUserSelectionChanged(record, list);
}

// The toolkit's own click: plain selects alone, shift extends a range, the toggle key adds or
// removes a row; a click on no row clears the selection.
void ClickSelect(WinLayerWindow& record, WinLayerListView& list, const WinLayerListMouse& m) {
  auto& model = list.model;
  const int row = list.ViewRowAt(m.x, m.y);
  bool changed = false;
  if (row < 0) {
    changed = model.ClearSelection();
  } else if (m.shift && list.ExtendsSelection() && model.SelectedRow() >= 0) {
    // The anchor is stored again as the row selected last, so further shift clicks extend from the
    // same place. With anchor 3, a click on 6 selects 3 to 6, and a following one on 1 selects 1
    // to 3.
    const int anchor = model.SelectedRow();
    std::set<int> range;
    for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) range.insert(r);
    changed = range != model.Selection();
    model.SetSelection(std::move(range), anchor);
  } else if (m.toggle && list.ExtendsSelection()) {
    changed = model.IsSelected(row) ? model.Deselect(row) : model.Select(row, true);
  } else {
    changed = model.Select(row, false);
  }
  UserSelected(record, list, changed);
  // The selection and its notice come first, so the double-click handler finds the clicked row
  // already selected.
  if (m.clickCount >= 2)
    WinLayerListDoubleClick(record, list, m.x, m.y, row < 0 && m.y < list.ViewHeaderHeight());
}

}  // namespace

WinLayerListRect WinLayerListView::ViewVisibleRect() const {
  // Starts at 0,0 and spans the header and all rows; the functions below take their edges from it.
  return {0, 0, ContentWidth(*this), ViewHeaderHeight() + model.Count() * RowPitch()};
}

int WinLayerListView::ViewRowAt(double, double y) const {
  const double top = ViewHeaderHeight();
  // This test must precede the division, as the cast cuts towards zero and would turn a point just
  // above the rows into row 0. With a header of 20 and a pitch of 18, y = 37 is row 0 and y = 38
  // is row 1.
  if (y < top) return -1;
  const int row = static_cast<int>((y - top) / RowPitch());
  return row < model.Count() ? row : -1;
}

int WinLayerListView::ViewColumnAt(double x, double) const {
  double left = 0;
  for (int c : displayOrder) {
    const auto& col = columns[static_cast<size_t>(c)];
    if (col.hidden) continue;
    const double right = left + col.width + WinLayerListView::kIntercellWidth;
    // The right edge belongs to the next column, so neighbours never both claim a point. Hidden
    // columns take no room, and the result is a column index, not a display position.
    if (x >= left && x < right) return c;
    left = right;
  }
  return -1;
}

WinLayerListRect WinLayerListView::ViewCellRect(int row, int column) const {
  WinLayerListRect r;
  r.y = ViewHeaderHeight() + row * RowPitch();
  r.h = RowPitch();
  // A negative column asks for the whole row. The row is not checked against the count here.
  if (column < 0) {
    r.w = ContentWidth(*this);
    return r;
  }
  for (int c : displayOrder) {
    const auto& col = columns[static_cast<size_t>(c)];
    // A hidden column gets a rectangle of width 0 at the place where it would stand.
    const double w = col.hidden ? 0 : col.width + WinLayerListView::kIntercellWidth;
    if (c == column) {
      r.w = w;
      return r;
    }
    r.x += w;
  }
  return r;
}

int ListView_HitTest(HWND hwnd, LVHITTESTINFO* info) {
  auto ref = WinLayerFindList(hwnd);
  if (!info) return -1;
  // The result fields are reset before the list is checked, so an unknown handle still leaves
  // flags 0 and item -1.
  info->flags = 0;
  info->iItem = -1;
  if (!ref) return -1;
  const WinLayerListView& list = *ref.list;
  const WinLayerListRect v = list.ViewVisibleRect();
  const double header = list.ViewHeaderHeight();
  const double x = info->pt.x;
  const double y = info->pt.y;
  // Outside flags can combine, as with a point both left of and above the rows. The header counts
  // as above, and any of these flags ends the test with item -1.
  if (x - v.x < 0) info->flags |= LVHT_TOLEFT;
  if (x - v.x >= v.w) info->flags |= LVHT_TORIGHT;
  if (y - v.y < header) info->flags |= LVHT_ABOVE;
  if (y - v.y >= v.h) info->flags |= LVHT_BELOW;
  if (info->flags) return info->iItem;
  info->iItem = list.ViewRowAt(x, y);
  if (info->iItem < 0) {
    info->flags = y - v.y < header + 10 && list.model.Count() > 0 ? LVHT_ABOVE : LVHT_NOWHERE;
  } else {
    const WinLayerListRect first = list.ViewCellRect(info->iItem, list.ColumnAtDisplay(0));
    // The state image zone is as wide as a row is high and starts at the left edge of the column
    // shown first.
    const bool onStateImage = list.statusImages && x >= first.x && x < first.x + list.rowHeight;
    info->flags = onStateImage ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
  }
  return info->iItem;
}

int ListView_SubItemHitTest(HWND hwnd, LVHITTESTINFO* info) {
  const int item = ListView_HitTest(hwnd, info);
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !info) return item;
  const double y = item < 0 && info->pt.y < 0 ? 0 : info->pt.y;
  // The column is filled in even when no row was hit, and is -1 for a point beyond the last
  // column.
  info->iSubItem = ref.list->ViewColumnAt(info->pt.x, y);
  return item;
}

BOOL ListView_GetSubItemRect(HWND hwnd, int index, int subItem, int, RECT* out) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !out) return FALSE;
  const WinLayerListView& list = *ref.list;
  if (index < 0 || index > list.model.Count()) return FALSE;
  // -1 is let through because it stands for the whole row.
  if (subItem < -1 || subItem >= static_cast<int>(list.columns.size())) return FALSE;
  const WinLayerListRect r = list.ViewCellRect(index, subItem);
  // Each edge is rounded by itself, not the width or height, so neighbouring cells meet without a
  // gap. Without a header and with a pitch of 17.5, row 0 ends at 18 and row 1 starts at 18.
  out->left = static_cast<int32_t>(std::floor(r.x + 0.5));
  out->top = static_cast<int32_t>(std::floor(r.y + 0.5));
  out->right = static_cast<int32_t>(std::floor(r.x + r.w + 0.5));
  out->bottom = static_cast<int32_t>(std::floor(r.y + r.h + 0.5));
  return TRUE;
}

BOOL ListView_GetItemRect(HWND hwnd, int index, RECT* r, int code) {
  // The -1 asks for the whole row. The code argument does not affect the result.
  return ListView_GetSubItemRect(hwnd, index, -1, code, r);
}

int ListView_GetTopIndex(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->ViewHasScroller()) return -1;
  const WinLayerListRect v = ref.list->ViewVisibleRect();
  // The point tested lies just under the header, so an empty list gives -1.
  return ref.list->ViewRowAt(v.x, v.y + ref.list->ViewHeaderHeight());
}

int ListView_GetCountPerPage(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return 0;
  // The height is cut to a whole number, so 17.6 counts as 17. A height below 1 becomes 0 and is
  // turned away before the division.
  const double rowHeight = std::trunc(ref.list->rowHeight);
  if (rowHeight <= 0) return 0;
  return static_cast<int>(ref.list->ViewVisibleRect().h / rowHeight);
}

bool ListView_GetScroll(HWND hwnd, POINT* origin) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->ViewHasScroller()) return false;
  const WinLayerListRect v = ref.list->ViewVisibleRect();
  if (origin) *origin = {static_cast<int32_t>(v.x), static_cast<int32_t>(v.y)};
  return true;
}

bool ListView_Scroll(HWND hwnd, int dx, int dy) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->ViewHasScroller()) return false;
  WinLayerListView& list = *ref.list;
  const int rows = list.model.Count();
  const int cols = static_cast<int>(list.displayOrder.size());
  const WinLayerListRect v = list.ViewVisibleRect();
  // Measures from the edge being scrolled towards. The 1 is taken off because right and bottom
  // edges lie outside the content.
  const double x = dx > 0 ? v.x + v.w - 1 : v.x;
  const double y = dy > 0 ? v.y + v.h - 1 : v.y + list.ViewHeaderHeight();
  int row = list.ViewRowAt(x, y);
  if (row < 0) row = dy > 0 ? rows - 1 : 0;
  int column = list.ViewColumnAt(x, y);
  int position = column < 0 ? (dx > 0 ? cols - 1 : 0) : list.DisplayPosition(column);
  // In an empty list the fallbacks above can give -1, which would be no valid place to measure a
  // cell.
  row = std::max(row, 0);
  position = std::max(position, 0);
  const WinLayerListRect cell = list.ViewCellRect(row, list.ColumnAtDisplay(position));
  // Scrolling goes by whole rows, with the rest dropped: at a pitch of 18, a dy of 40 moves 2 rows
  // and a dy of 10 none. The count must be tested first, since std::clamp needs an upper bound no
  // lower than 0.
  if (dy != 0 && rows > 0 && cell.h > 0)
    list.ViewScrollToRow(std::clamp(row + static_cast<int>(dy / cell.h), 0, rows - 1));
  if (dx != 0 && cols > 0 && cell.w > 0)
    list.ViewScrollToColumn(std::clamp(position + static_cast<int>(dx / cell.w), 0, cols - 1));
  return true;
}

void WinLayerListMouseDown(WinLayerWindow& record, WinLayerListView& list,
                           const WinLayerListMouse& m) {
  if (m.control && IsRightClickEmulateEnabled()) {
    list.fakeRightMouse = true;
    // No start row means that moving the mouse can't begin a row drag; the release is then handled
    // as a right click.
    list.startItem = list.startSubItem = -1;
    return;
  }
  list.leftMouseMoveCount = 0;
  list.fakeRightMouse = false;
  list.startItem = list.ViewRowAt(m.x, m.y);
  list.startSubItem = list.ViewColumnAt(m.x, m.y);
  // The modes are bits: 1 for a press in the state image zone, 2 for a drag that has begun, 4 for
  // a click already reported on press. The drag and release handlers choose their steps by them.
  list.startClickMode = 0;
  if (list.startItem < 0) return;
  // Each column has a bit in the mask, and the index wraps at 32, so column 33 shares the bit of
  // column 1. A set bit reports the click on press instead of on release.
  if (list.fastClickMask & (1u << (static_cast<unsigned>(list.startSubItem) & 31))) {
    WinLayerListNotifyView(record, m.clickCount >= 2 ? NM_DBLCLK : NM_CLICK, list.startItem,
                           list.startSubItem, Rounded(m.x, m.y), RowParam(list, list.startItem));
    list.startClickMode = 4;
  } else if (list.statusImageType == 1 && m.x <= list.rowHeight) {
    // A press here neither selects nor drags the row; for a list view the release still sends
    // NM_CLICK.
    list.startClickMode = 1;
  }
}

void WinLayerListMouseDragged(WinLayerWindow& record, WinLayerListView& list,
                              const WinLayerListMouse& m) {
  ++list.leftMouseMoveCount;
  // Fewer than 4 moves count as an unsteady click. Testing for exactly 4 starts the drag once per
  // press.
  if (list.leftMouseMoveCount == 4 && list.startItem >= 0 && !(list.startClickMode & 3) &&
      !list.IsListBox()) {
    // The dragged row is selected first, so the parent finds it in the selection when
    // LVN_BEGINDRAG arrives. After a click reported on press the selection is left alone.
    if (!(list.startClickMode & 4) && !list.model.IsSelected(list.startItem))
      UserSelected(record, list,
                   list.model.Select(list.startItem, m.toggle && list.ExtendsSelection()));
    WinLayerListNotifyView(record, LVN_BEGINDRAG, list.startItem, list.startSubItem, {0, 0},
                           RowParam(list, list.startItem));
    list.startClickMode |= 2;
  }
  // From the fifth move on the parent follows the mouse, in its own coordinates.
  if (list.leftMouseMoveCount > 4 && !(list.startClickMode & 1) && record.parent)
    SendMessage(record.parent, WM_MOUSEMOVE, 0,
                WinLayerPackPoint(list.ViewPointInParent(m.x, m.y)));
}

void WinLayerListMouseUp(WinLayerWindow& record, WinLayerListView& list,
                         const WinLayerListMouse& m) {
  if ((list.fakeRightMouse || m.control) && IsRightClickEmulateEnabled()) {
    WinLayerListRightMouseUp(record, list, m);
    return;
  }
  if (!(list.startClickMode & 1)) {
    // Selection happens on release, and only if the press did not turn into a drag or was not
    // already reported.
    if (list.leftMouseMoveCount < 4 && !(list.startClickMode & 4)) {
      // Clearing first makes the click on a row a change even when that row was already selected,
      // so the parent hears of it again.
      if (list.IsListBox() && !list.ExtendsSelection())
        UserSelected(record, list, list.model.ClearSelection());
      ClickSelect(record, list, m);
    } else if (list.leftMouseMoveCount >= 4 && record.parent) {
      SendMessage(record.parent, WM_LBUTTONUP, 0,
                  WinLayerPackPoint(list.ViewPointInParent(m.x, m.y)));
    }
    if (list.IsListBox()) return;
  } else if (list.IsListBox()) {
    return;
  }
  // Tests bits 2 and 4 together: a begun drag is no click, and a click reported on press must not
  // be reported twice.
  if (list.startClickMode & 6) return;
  const int row = list.ViewRowAt(m.x, m.y);
  WinLayerListNotifyView(record, NM_CLICK, row, list.ViewColumnAt(m.x, m.y), Rounded(m.x, m.y),
                         RowParam(list, row));
}

void WinLayerListRightMouseUp(WinLayerWindow& record, WinLayerListView& list,
                              const WinLayerListMouse& m) {
  list.fakeRightMouse = false;
  const POINT screen = list.ViewScreenPoint(m.x, m.y);
  if (list.IsListBox()) {
    WinLayerAskContextMenu(record, screen);
    return;
  }
  const int row = list.ViewRowAt(m.x, m.y);
  // A row already in the selection keeps the whole selection, so a menu can act on several rows. A
  // right click on empty space leaves the selection as it is.
  if (row >= 0 && !list.model.IsSelected(row))
    UserSelected(record, list, list.model.Select(row, false));
  NMLISTVIEW nm =
      WinLayerListNotice(row, list.ViewColumnAt(m.x, m.y), Rounded(m.x, m.y), RowParam(list, row));
  WinLayerNotifyRightClick(record, &nm.hdr, screen);
}
