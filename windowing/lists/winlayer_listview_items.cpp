// Rows, texts and selection of list views and list boxes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_msg.h"

// Implements the list calls on top of the list's model, starting from a lookup of the window
// handle. The lookup gives an empty ref when the handle is unknown, is not a list, or belongs to a
// window whose destroyState has reached 2, and the calls then return their empty answer. A change
// goes into the model first, then the view is brought in line, and a notice of a changed selection
// goes to the parent last, so its handler sees the finished state. Owner-data lists keep no texts
// here: the parent is asked for them each time, while their selection still lives in the model.
WinLayerListRef WinLayerFindList(HWND hwnd) {
  WinLayerListRef ref;
  ref.record = WINLAYER_Windows().Find(hwnd);
  if (ref.record && ref.record->destroyState < 2)
    ref.list = dynamic_cast<WinLayerListView*>(ref.record->control.get());
  if (!ref.list) ref.record.reset();
  return ref;
}

// Fields without a parameter here stay zero.
NMLISTVIEW WinLayerListNotice(int item, int subItem, POINT point, LPARAM param, UINT newState) {
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.iSubItem = subItem;
  nm.uNewState = newState;
  nm.ptAction = point;
  nm.lParam = param;
  return nm;
}

LRESULT WinLayerListNotifyView(WinLayerWindow& record, int code, int item, int subItem, POINT point,
                               LPARAM param, UINT newState) {
  NMLISTVIEW nm = WinLayerListNotice(item, subItem, point, param, newState);
  return WINLAYER_Internal_NotifyParent(record.handle, &nm.hdr, code);
}

// The x goes into the low 16 bits and y above it: (10, 20) gives 0x0014000A. The masks keep the
// sign bits of a negative x out of y, so (-1, 5) gives 0x0005FFFF.
LPARAM WinLayerPackPoint(POINT p) {
  return static_cast<LPARAM>((static_cast<uint32_t>(p.y & 0xFFFF) << 16) |
                             static_cast<uint32_t>(p.x & 0xFFFF));
}

void WinLayerAskContextMenu(WinLayerWindow& record, POINT screen) {
  if (record.parent)
    SendMessage(record.parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(record.handle),
                WinLayerPackPoint(screen));
}

// An answer of 0 means the parent did not deal with the click, and only then is it asked for a
// context menu.
void WinLayerNotifyRightClick(WinLayerWindow& record, NMHDR* header, POINT screen) {
  if (WINLAYER_Internal_NotifyParent(record.handle, header, NM_RCLICK) == 0)
    WinLayerAskContextMenu(record, screen);
}

// Asks the parent for one cell. The text in the result may lie in buf or in a string of the
// parent's own, so callers read the returned pszText and not buf.
LVITEM WinLayerListAskDisplayInfo(WinLayerWindow& record, WinLayerListView& list, int row,
                                  int subItem, UINT mask, char* buf, int capacity) {
  NMLVDISPINFO info{};
  info.item.mask = mask;
  // The image arrives in a different field for each type: in the state bits for 1, in iImage for
  // 2.
  if (list.statusImageType == 1) info.item.mask |= LVIF_STATE;
  if (list.statusImageType == 2) info.item.mask |= LVIF_IMAGE;
  info.item.iItem = row;
  info.item.iSubItem = subItem;
  // A parent that leaves this alone ends up with image 0, none, after the caller adds 1.
  info.item.iImage = -1;
  info.item.pszText = buf;
  info.item.cchTextMax = capacity;
  // If the parent writes nothing, the text reads as empty and not as what the buffer held before.
  if (buf && capacity > 0) buf[0] = '\0';
  WINLAYER_Internal_NotifyParent(record.handle, &info.hdr, LVN_GETDISPINFO);
  return info.item;
}

WinLayerListCellValue WinLayerListCellValueAt(WinLayerWindow& record, WinLayerListView& list,
                                              int row, int column) {
  WinLayerListCellValue value;
  if (list.model.ownerData) {
    char buf[1024];
    const LVITEM item = WinLayerListAskDisplayInfo(record, list, row, column, LVIF_TEXT, buf, 1023);
    // Copied at once, as buf ends with this block.
    if (item.pszText) value.text = item.pszText;
    // Both types end as numbers from 1, with 0 for none: a state of 0x30000 and an iImage of 2
    // each give 3.
    if (list.statusImageType == 1) value.image = static_cast<int>(item.state >> 16);
    if (list.statusImageType == 2) value.image = item.iImage + 1;
  } else {
    if (const WinLayerListCell* cell = list.model.FindCell(row, column)) value.text = cell->text;
    const bool images = list.statusImageType == 1 || list.statusImageType == 2;
    // The first column can always carry an image, the others only when subItemImages is set.
    if (images && (column == 0 || list.subItemImages)) {
      if (const WinLayerListCell* cell = list.model.FindCell(row, column))
        value.image = cell->image;
    }
  }
  const bool statusCell = column >= 0 && column < static_cast<int>(list.columns.size()) &&
                          list.columns[static_cast<size_t>(column)].statusCell;
  // Clears the image unless the column has a status cell and the list has an image list. Negative
  // numbers a parent may answer with end here too.
  if (!statusCell || !list.statusImages || value.image < 0) value.image = 0;
  return value;
}

namespace {

// A reload and not just a redraw, because the number of rows may differ.
void Changed(WinLayerListView& list) {
  list.ViewReload();
}

// Selects or deselects one row; true when the selection changed.
bool ApplySelected(WinLayerListView& list, int row, bool selected) {
  return selected ? list.model.Select(row, list.ExtendsSelection()) : list.model.Deselect(row);
}

void ItemChanged(WinLayerListRef& ref, int row, UINT state) {
  // A handler that changes another row's state from within the notice gets no second notice, which
  // keeps the two from calling each other without end. The change itself is still made.
  if (ref.list->inItemStateNotice) return;
  ref.list->inItemStateNotice = true;
  WinLayerListNotifyView(*ref.record, LVN_ITEMCHANGED, row, 0, {0, 0}, 0, state);
  ref.list->inItemStateNotice = false;
}

}  // namespace

int ListView_GetItemCount(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  return ref ? ref.list->model.Count() : 0;
}

// Only one of the two flags by itself is accepted; a combination gives -1. For the focused row
// start plays no part.
int ListView_GetNextItem(HWND hwnd, int start, int flags) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || (flags != LVNI_SELECTED && flags != LVNI_FOCUSED)) return -1;
  const auto& model = ref.list->model;
  if (flags == LVNI_FOCUSED) return model.SelectedRow();
  // Finds the first selected row after start. With rows 2 and 5 selected, -1 gives 2, 2 gives 5
  // and 5 gives -1, so a caller can loop by passing back each answer.
  auto it = model.Selection().upper_bound(std::max(start, -1));
  return it == model.Selection().end() ? -1 : *it;
}

int ListView_InsertItem(HWND hwnd, const LVITEM* item) {
  auto ref = WinLayerFindList(hwnd);
  // -1, not 0: row 0 is a valid answer a caller would go on to fill.
  if (!ref || !item || item->iSubItem != 0 || ref.list->model.ownerData) return -1;
  WinLayerListView& list = *ref.list;
  const bool hasText = (item->mask & LVIF_TEXT) && item->pszText;
  // An index past the end appends and a negative one inserts at the top: 1000 in a list of three
  // rows becomes 3.
  int pos = std::clamp(item->iItem, 0, list.model.Count());
  const bool sorted =
      !list.IsListBox() && (list.listStyle & (LVS_SORTASCENDING | LVS_SORTDESCENDING));
  // The text decides the place and the caller's index is dropped, so callers have to use the
  // returned row. Ascending wins if both styles are set.
  if (sorted && hasText)
    pos = list.model.SortedPosition(item->pszText, !(list.listStyle & LVS_SORTASCENDING));
  WinLayerListRow row;
  row.cells.resize(1);
  if (hasText) {
    row.cells[0].hasText = true;
    row.cells[0].text = item->pszText;
  }
  if (item->mask & LVIF_PARAM) row.param = item->lParam;
  // The state image is stored as it stands, 0x20000 as 2, while iImage below is raised by 1. When
  // both are given, iImage is written last and stays.
  if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_STATEIMAGEMASK))
    row.cells[0].image = static_cast<int>((item->state >> 16) & 0xFF);
  if ((item->mask & LVIF_IMAGE) && item->iImage >= 0) row.cells[0].image = item->iImage + 1;
  list.model.Insert(pos, std::move(row));
  // The selected bit must be in both state and stateMask. The row has to be in the model by now,
  // and no notice is sent for this selection.
  if ((item->mask & LVIF_STATE) && (item->state & item->stateMask & LVIS_SELECTED))
    list.model.Select(pos, list.ExtendsSelection());
  Changed(list);
  return pos;
}

BOOL ListView_DeleteItem(HWND hwnd, int index) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->model.Row(index)) return FALSE;
  ref.list->model.Erase(index);
  Changed(*ref.list);
  return TRUE;
}

void ListView_DeleteAllItems(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return;
  ref.list->model.Clear();
  Changed(*ref.list);
}

int ListView_GetItemState(HWND hwnd, int index, UINT mask) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->model.Valid(index)) return 0;
  const auto& model = ref.list->model;
  int state = 0;
  // The reverse of how the image is stored: image 2 comes back as 0x20000.
  if (mask & LVIS_STATEIMAGEMASK) {
    if (const WinLayerListCell* cell = model.FindCell(index, 0)) state |= cell->image << 16;
  }
  if ((mask & LVIS_SELECTED) && model.IsSelected(index)) state |= LVIS_SELECTED;
  // No separate focus is kept; the model's SelectedRow stands for it.
  if ((mask & LVIS_FOCUSED) && model.SelectedRow() == index) state |= LVIS_FOCUSED;
  return state;
}

// Index -1 addresses every row. Only a selection that really changed is reported, so setting the
// same state twice sends one notice.
bool ListView_SetItemState(HWND hwnd, int index, UINT state, UINT mask) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return false;
  WinLayerListView& list = *ref.list;
  auto& model = list.model;
  const bool select = (state & LVIS_SELECTED) != 0;
  auto setImage = [&](int row) {
    // Rows without stored data are passed over.
    if ((mask & LVIS_STATEIMAGEMASK) && model.Row(row))
      model.Cell(row, 0).image = static_cast<int>((state >> 16) & 0xFF);
  };
  if (index == -1) {
    // A copy, since the model's own set is about to change and the old one is needed for the
    // comparison below.
    const std::set<int> before = model.Selection();
    if (mask & LVIS_SELECTED) {
      if (select)
        model.SelectAll();
      else
        model.ClearSelection();
    }
    for (int row = 0; row < model.Count(); ++row) setImage(row);
    // ViewReload does nothing during an update batch, so the selection is passed to the view
    // separately.
    list.ViewSelectionChanged();
    Changed(list);
    if (mask & LVIS_SELECTED) {
      for (int row = 0; row < model.Count(); ++row) {
        // Reports just the rows that differ: with 1 and 3 selected out of four, selecting all
        // sends notices for 0 and 2.
        if ((before.count(row) != 0) != model.IsSelected(row)) ItemChanged(ref, row, state);
      }
    }
    return true;
  }
  if (!model.Valid(index)) return false;
  setImage(index);
  bool changed = false;
  if (mask & LVIS_SELECTED) changed = ApplySelected(list, index, select);
  if (changed) list.ViewSelectionChanged();
  Changed(list);
  if (changed) ItemChanged(ref, index, state);
  return true;
}

// Fills the caller's item. Text and state are cleared before the checks, so a failed call leaves
// an empty string and not old content.
BOOL ListView_GetItem(HWND hwnd, LVITEM* item) {
  auto ref = WinLayerFindList(hwnd);
  if (!item) return FALSE;
  if (item->pszText && item->cchTextMax > 0) item->pszText[0] = '\0';
  item->state = 0;
  if (!ref || !ref.list->model.Valid(item->iItem)) return FALSE;
  WinLayerListView& list = *ref.list;
  const int row = item->iItem;
  const UINT askedState = item->stateMask;
  if (list.model.ownerData) {
    // The parent gets the caller's own buffer to write in. Selection is not asked for, as the
    // model knows it.
    LVITEM answer = WinLayerListAskDisplayInfo(*ref.record, list, row, item->iSubItem,
                                               item->mask & (LVIF_TEXT | LVIF_PARAM), item->pszText,
                                               item->cchTextMax);
    // A different pointer means the parent answered with a string of its own, which is copied
    // over. The same pointer means the text is already in place.
    if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0 &&
        answer.pszText != item->pszText)
      WINLAYER_CopyTextBounded(item->pszText, static_cast<size_t>(item->cchTextMax),
                               answer.pszText);
    if (item->mask & LVIF_PARAM) item->lParam = answer.lParam;
  } else {
    const WinLayerListCell* cell = list.model.FindCell(row, item->iSubItem);
    if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0)
      WINLAYER_CopyTextBounded(item->pszText, static_cast<size_t>(item->cchTextMax),
                               cell && cell->hasText ? cell->text.c_str() : "");
    if (item->mask & LVIF_PARAM) item->lParam = list.model.Row(row)->param;
    // Assigns the whole state, so it has to come before the selection bits are added below.
    if ((item->mask & LVIF_STATE) && (askedState & LVIS_STATEIMAGEMASK) && cell)
      item->state = static_cast<UINT>(cell->image) << 16;
  }
  if (item->mask & LVIF_STATE) {
    if ((askedState & LVIS_SELECTED) && list.model.IsSelected(row)) item->state |= LVIS_SELECTED;
    if ((askedState & LVIS_FOCUSED) && list.model.SelectedRow() == row) item->state |= LVIS_FOCUSED;
  }
  return TRUE;
}

// Has no result to check: for a missing row the buffer is simply empty, given a capacity above 0.
void ListView_GetItemText(HWND hwnd, int index, int subItem, char* buf, int capacity) {
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.iSubItem = subItem;
  item.pszText = buf;
  item.cchTextMax = capacity;
  ListView_GetItem(hwnd, &item);
}

BOOL ListView_SetItem(HWND hwnd, const LVITEM* item) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !item) return FALSE;
  WinLayerListView& list = *ref.list;
  const bool forwardState = (item->mask & LVIF_STATE) && item->stateMask;
  // An owner-data list has nowhere to store text, parameter or image, so only the state is applied
  // and the rest is passed over with TRUE.
  if (list.model.ownerData) {
    if (forwardState) ListView_SetItemState(hwnd, item->iItem, item->state, item->stateMask);
    return TRUE;
  }
  WinLayerListRow* row = list.model.Row(item->iItem);
  if (!row || item->iSubItem < 0) return FALSE;
  if (item->mask & LVIF_PARAM) row->param = item->lParam;
  if ((item->mask & LVIF_TEXT) && item->pszText)
    ListView_SetItemText(hwnd, item->iItem, item->iSubItem, item->pszText);
  if ((item->mask & LVIF_IMAGE) && item->iImage >= 0) {
    list.model.Cell(item->iItem, item->iSubItem).image = item->iImage + 1;
    Changed(list);
  }
  // Comes last, so a state image given together with iImage for the first column is the one that
  // stays.
  if (forwardState) ListView_SetItemState(hwnd, item->iItem, item->state, item->stateMask);
  return TRUE;
}

void ListView_SetItemText(HWND hwnd, int index, int subItem, const char* text) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->model.Row(index)) return;
  WinLayerListView& list = *ref.list;
  // The first column is allowed even when the list has no columns yet; others must exist.
  if (subItem < 0 || (subItem > 0 && subItem >= static_cast<int>(list.columns.size()))) return;
  WinLayerListCell& cell = list.model.Cell(index, subItem);
  // Null means no text and is remembered as such, though it reads back as an empty string.
  cell.hasText = text != nullptr;
  cell.text = text ? text : "";
  // The row count is unchanged, so a redraw will do. The row keeps its place even in a sorted
  // list.
  list.ViewRedraw();
}

// The range is not used: the whole view is brought up to date.
void ListView_RedrawItems(HWND hwnd, int, int) {
  if (auto ref = WinLayerFindList(hwnd)) Changed(*ref.list);
}

int ListView_GetSelectedCount(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  return ref ? ref.list->model.SelectedCount() : 0;
}

int ListView_GetSelectionMark(HWND hwnd) {
  auto ref = WinLayerFindList(hwnd);
  return ref ? ref.list->model.SelectedRow() : -1;
}

// Applies to owner-data lists only; in the others the count follows from the rows inserted.
void ListView_SetItemCount(HWND hwnd, int count) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || !ref.list->model.ownerData) return;
  ref.list->model.SetOwnerCount(count);
  Changed(*ref.list);
}

void ListView_EnsureVisible(HWND hwnd, int index, BOOL) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref) return;
  const int n = ref.list->model.Count();
  // An index out of range goes to the nearest row, 99 in a list of ten to row 9. An empty list is
  // left alone, as it has no row to clamp to.
  if (n > 0) ref.list->ViewScrollToRow(std::clamp(index, 0, n - 1));
}

// List boxes are refused, and so are owner-data lists, whose rows are not held here.
void ListView_SortItems(HWND hwnd, PFNLVCOMPARE compare, LPARAM param) {
  auto ref = WinLayerFindList(hwnd);
  if (!ref || ref.list->IsListBox() || ref.list->model.ownerData) return;
  ref.list->model.Sort(compare, param);
  // Sorting can give the selected rows new indices, and the view knows them only by index.
  ref.list->ViewSelectionChanged();
  Changed(*ref.list);
}

void WINLAYER_SetListViewFastClickMask(HWND hwnd, unsigned mask) {
  if (auto ref = WinLayerFindList(hwnd)) ref.list->fastClickMask = mask;
}
