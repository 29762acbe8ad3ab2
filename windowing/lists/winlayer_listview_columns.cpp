// Columns, header sort indicators and looks of list views.
#include <algorithm>
#include <cmath>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/system/winlayer_textcut.h"

// Searches displayOrder for the column, the inverse of ColumnAtDisplay. With displayOrder {2, 0,
// 1}, column 0 is at position 1. A column that isn't listed gives -1.
int WinLayerListView::DisplayPosition(int column) const {
  for (size_t p = 0; p < displayOrder.size(); ++p) {
    if (displayOrder[p] == column) return static_cast<int>(p);
  }
  return -1;
}

int WinLayerListView::ColumnAtDisplay(int position) const {
  if (position < 0 || position >= static_cast<int>(displayOrder.size())) return -1;
  return displayOrder[static_cast<size_t>(position)];
}

// The comparisons are strict, so a scale of exactly 1.65 or 1.8 gives 18 and exactly 1.95 gives
// 19. noSmallFont only rules out the 15 step: scale 1.0 then gives 18.
double WinLayerListRowHeight(double fontScale, bool noSmallFont) {
  if (fontScale < 1.65 && !noSmallFont) return 15;
  if (fontScale > 1.95) return 20;
  return fontScale > 1.8 ? 19 : 18;
}

namespace {

// Negative indices must be refused here, because callers cast the index to size_t afterwards,
// where -1 would become a huge offset.
bool HasColumn(const WinLayerListView& list, int index) {
  return index >= 0 && index < static_cast<int>(list.columns.size());
}

bool ShowsTitles(const WinLayerListView& list) {
  return !list.IsListBox() && !(list.listStyle & LVS_NOCOLUMNHEADER);
}

// Column 0 gets a status cell as soon as there is an image list; other columns also need
// subItemImages.
bool WantsStatusCell(const WinLayerListView& list, int index) {
  return list.statusImages && (index == 0 || list.subItemImages);
}

void ApplyColumn(WinLayerListView& list, WinLayerListColumn& c, const LVCOLUMN& in) {
  // Any format other than right or centre is stored as 0, which is LVCFMT_LEFT.
  if (in.mask & LVCF_FMT) c.format = in.fmt == LVCFMT_RIGHT || in.fmt == LVCFMT_CENTER ? in.fmt : 0;
  if (in.mask & LVCF_WIDTH) {
    // Width 0 hides the column but leaves its stored width alone; any other width shows it again.
    c.hidden = in.cx == 0;
    if (in.cx != 0) c.width = in.cx;
  }
  if ((in.mask & LVCF_TEXT) && ShowsTitles(list)) c.title = in.pszText ? in.pszText : "";
}

}  // namespace

int ListView_InsertColumn(HWND hwnd, int index, const LVCOLUMN* column) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !column) return -1;
  WinLayerListView& list = *ref.list;
  const int count = static_cast<int>(list.columns.size());
  // An index outside the existing columns appends, so -1 or a large number is a valid request.
  if (index < 0 || index >= count) index = count;
  WinLayerListColumn c;
  ApplyColumn(list, c, *column);
  c.statusCell = WantsStatusCell(list, index);
  list.columns.insert(list.columns.begin() + index, c);
  // Columns at or after the insertion point move up by one, so the entries naming them must follow
  // before the new index goes in. Inserting at 1 into {2, 0, 1} first gives {3, 0, 2}, then {3, 1,
  // 0, 2}.
  for (int& col : list.displayOrder) {
    if (col >= index) ++col;
  }
  const int position = std::min(index, static_cast<int>(list.displayOrder.size()));
  list.displayOrder.insert(list.displayOrder.begin() + position, index);
  list.ViewColumnsChanged();
  return index;
}

BOOL ListView_DeleteColumn(HWND hwnd, int index) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !HasColumn(*ref.list, index)) return FALSE;
  WinLayerListView& list = *ref.list;
  list.columns.erase(list.columns.begin() + index);
  auto& order = list.displayOrder;
  // Drops the deleted column's entry, then closes the gap in the numbering: deleting column 0 from
  // {2, 0, 1} leaves {2, 1}, renumbered to {1, 0}. The view is told only once columns and
  // displayOrder agree again.
  order.erase(std::remove(order.begin(), order.end(), index), order.end());
  for (int& col : order) {
    if (col > index) --col;
  }
  list.ViewColumnsChanged();
  return TRUE;
}

BOOL ListView_GetColumn(HWND hwnd, int index, LVCOLUMN* column) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !column || !HasColumn(*ref.list, index)) return FALSE;
  const WinLayerListColumn& c = ref.list->columns[static_cast<size_t>(index)];
  if (column->mask & LVCF_FMT) column->fmt = c.format;
  if (column->mask & LVCF_WIDTH) column->cx = c.hidden ? 0 : static_cast<int>(c.width);
  // Text is written only into a real buffer with room, and only for lists that show titles;
  // otherwise the buffer stays untouched and the call still succeeds.
  if ((column->mask & LVCF_TEXT) && column->pszText && column->cchTextMax > 0 &&
      ShowsTitles(*ref.list))
    WINLAYER_CopyTextBounded(column->pszText, static_cast<size_t>(column->cchTextMax),
                             c.title.c_str());
  return TRUE;
}

BOOL ListView_SetColumn(HWND hwnd, int index, const LVCOLUMN* column) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !column || !HasColumn(*ref.list, index)) return FALSE;
  ApplyColumn(*ref.list, ref.list->columns[static_cast<size_t>(index)], *column);
  ref.list->ViewColumnsChanged();
  return TRUE;
}

// Goes through ListView_SetColumn with only the width in the mask, so format and title stay as
// they are and width 0 hides the column.
BOOL ListView_SetColumnWidth(HWND hwnd, int index, int width) {
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH;
  c.cx = width;
  return ListView_SetColumn(hwnd, index, &c);
}

// A result of 0 means either a hidden column or no such list or column.
int ListView_GetColumnWidth(HWND hwnd, int index) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !HasColumn(*ref.list, index)) return 0;
  const WinLayerListColumn& c = ref.list->columns[static_cast<size_t>(index)];
  return c.hidden ? 0 : static_cast<int>(std::lround(c.width));
}

// The array is indexed by column and holds display positions, not the reverse: displayOrder {2, 0,
// 1} is reported as {1, 2, 0}. count must match the number of columns exactly.
BOOL ListView_GetColumnOrderArray(HWND hwnd, int count, int* order) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !order || count != static_cast<int>(ref.list->columns.size())) return FALSE;
  for (int i = 0; i < count; ++i) order[i] = ref.list->DisplayPosition(i);
  return TRUE;
}

BOOL ListView_SetColumnOrderArray(HWND hwnd, int count, const int* order) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !order || count != static_cast<int>(ref.list->columns.size())) return FALSE;
  auto& display = ref.list->displayOrder;
  // Fills display positions from left to right, moving the column that names each position into
  // it. From {0, 1, 2} with order {2, 0, 1}, column 1 moves first, giving {1, 0, 2}, then column
  // 2, giving {1, 2, 0}. Moving entries instead of overwriting them keeps each column listed once.
  for (int position = 0; position < count; ++position) {
    const int* named = std::find(order, order + count, position);
    // No column asked for this position, so whatever stands there stays.
    if (named == order + count) continue;
    const int column = static_cast<int>(named - order);
    const int from = ref.list->DisplayPosition(column);
    display.erase(display.begin() + from);
    display.insert(display.begin() + position, column);
  }
  ref.list->ViewColumnsChanged();
  return TRUE;
}

// The list's own handle doubles as its header's, which is why the Header_ functions look their
// argument up as a list.
HWND ListView_GetHeader(HWND hwnd) {
  return WinLayerFindList(hwnd) ? hwnd : nullptr;
}

int Header_GetItemCount(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  return ref ? static_cast<int>(ref.list->columns.size()) : 0;
}

BOOL Header_GetItem(HWND hwnd, int index, HDITEM* item) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !item || !HasColumn(*ref.list, index)) return FALSE;
  if (item->mask & HDI_FORMAT)
    item->fmt = ref.list->columns[static_cast<size_t>(index)].sortIndicator;
  return TRUE;
}

BOOL Header_SetItem(HWND hwnd, int index, const HDITEM* item) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !item || !HasColumn(*ref.list, index)) return FALSE;
  if (item->mask & HDI_FORMAT) {
    int& indicator = ref.list->columns[static_cast<size_t>(index)].sortIndicator;
    // Cleared first, so a format with neither sort bit removes the indicator. If both bits are
    // set, up wins; other format bits aren't stored.
    indicator = 0;
    if (item->fmt & HDF_SORTUP)
      indicator = HDF_SORTUP;
    else if (item->fmt & HDF_SORTDOWN)
      indicator = HDF_SORTDOWN;
    ref.list->ViewColumnsChanged();
  }
  return TRUE;
}

int WINLAYER_GetListViewHeaderHeight(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  return ref ? static_cast<int>(std::lround(ref.list->ViewHeaderHeight())) : 0;
}

// Only styles named in mask change; a style bit outside the mask is ignored.
void ListView_SetExtendedListViewStyleEx(HWND hwnd, UINT mask, UINT style) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return;
  if (mask & LVS_EX_SUBITEMIMAGES) ref.list->subItemImages = (style & LVS_EX_SUBITEMIMAGES) != 0;
  if (mask & LVS_EX_GRIDLINES) ref.list->gridLines = (style & LVS_EX_GRIDLINES) != 0;
  if (mask & LVS_EX_HEADERDRAGDROP)
    ref.list->columnReordering = (style & LVS_EX_HEADERDRAGDROP) != 0;
  ref.list->ViewColumnsChanged();
}

void ListView_SetImageList(HWND hwnd, HIMAGELIST images, int type) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return;
  WinLayerListView& list = *ref.list;
  // Must be stored before the loop, since WantsStatusCell reads it.
  list.statusImages = images;
  list.statusImageType = images ? type : -1;
  // The loop only turns status cells on; with a null image list no column qualifies and the
  // existing flags stay.
  for (size_t i = 0; i < list.columns.size(); ++i) {
    if (WantsStatusCell(list, static_cast<int>(i))) list.columns[i].statusCell = true;
  }
  list.ViewColumnsChanged();
}

void ListView_SetBkColor(HWND hwnd, COLORREF colour) {
  if (auto ref = WinLayerFindList(hwnd)) {
    ref.list->bgColor = colour;
    // The flag is needed because 0 is a valid colour, black, and can't stand for "not set". The
    // text and grid colours work the same way.
    ref.list->hasBgColor = true;
    ref.list->ViewRedraw();
  }
}

void ListView_SetTextColor(HWND hwnd, COLORREF colour) {
  if (auto ref = WinLayerFindList(hwnd)) {
    ref.list->fgColor = colour;
    ref.list->hasFgColor = true;
    ref.list->ViewRedraw();
  }
}

void ListView_SetGridColor(HWND hwnd, COLORREF colour) {
  if (auto ref = WinLayerFindList(hwnd)) {
    ref.list->gridColor = colour;
    ref.list->hasGridColor = true;
    ref.list->ViewRedraw();
  }
}

void ListView_SetTextBkColor(HWND, COLORREF) {}
