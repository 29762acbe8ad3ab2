// The list's procedure (list-box messages) and the notices of user actions.
#include <cstring>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

int InsertString(HWND hwnd, int pos, const char* text) {
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = pos;
  item.pszText = const_cast<char*>(text);
  return ListView_InsertItem(hwnd, &item);
}

// Gives null both for a row with no first cell and for one whose cell was added without text, so
// the callers decide what that means: LB_GETTEXT answers -1 and LB_GETTEXTLEN 0.
const WinLayerListCell* FirstCell(const WinLayerListView& list, int row) {
  const WinLayerListCell* cell = list.model.FindCell(row, 0);
  return cell && cell->hasText ? cell : nullptr;
}

// The row and text readings of wParam and lParam are taken up front but mean something only in the
// cases that use them. A list-box message in the range with no case of its own answers 0 and does
// not go on to DefWindowProc.
LRESULT ListBoxMessage(HWND hwnd, WinLayerListView& list, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& model = list.model;
  const int row = static_cast<int>(wParam);
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (msg) {
    case LB_ADDSTRING: {
      int pos = model.Count();
      // The sorted place is found by halving, so it is right only while the rows already stand in
      // byte order. Null text sorts as "".
      if ((list.listStyle & LBS_SORT) && !model.ownerData)
        pos = model.ListBoxSortedPosition(text ? text : "");
      return InsertString(hwnd, pos, text);
    }
    case LB_INSERTSTRING: {
      const int count = model.Count();
      // The comparison is unsigned, so a position of -1 becomes a huge number and appends. With 5
      // rows, 2 inserts at 2, while -1 and 9 both insert at 5.
      return InsertString(hwnd, wParam >= static_cast<WPARAM>(count) ? count : row, text);
    }
    case LB_DELETESTRING:
      ListView_DeleteItem(hwnd, row);
      return 0;
    case LB_GETTEXT: {
      // The caller's buffer holds the whole text (LB_GETTEXTLEN gives its length), as Win32
      // callers expect: the copy is not bounded.
      char* buf = reinterpret_cast<char*>(lParam);
      // An owner-data row passes Valid but has no stored cell, so it ends in the same -1 as a row
      // out of range.
      const WinLayerListCell* cell = model.Valid(row) ? FirstCell(list, row) : nullptr;
      if (!cell) {
        if (buf) buf[0] = '\0';
        return -1;
      }
      // The added 1 copies the terminating zero; the length returned leaves it out, so the buffer
      // needs one byte more than LB_GETTEXTLEN says.
      if (buf) std::memcpy(buf, cell->text.c_str(), cell->text.size() + 1);
      return static_cast<LRESULT>(cell->text.size());
    }
    case LB_RESETCONTENT:
      ListView_DeleteAllItems(hwnd);
      return 0;
    case LB_SETSEL:
      // This message carries its arguments the other way round: the row is in lParam and the
      // on/off flag in wParam.
      ListView_SetItemState(hwnd, static_cast<int>(lParam), wParam ? UINT{LVIS_SELECTED} : 0u,
                            LVIS_SELECTED);
      return 0;
    case LB_SETCURSEL:
      // Any row out of range, such as -1, clears the selection. A valid row updates the view and
      // scrolls even when it was already selected, because the result of Select is not used here.
      if (model.Valid(row)) {
        model.Select(row, false);
        list.ViewSelectionChanged();
        list.ViewScrollToRow(row);
      } else if (model.ClearSelection()) {
        list.ViewSelectionChanged();
      }
      return 0;
    case LB_GETSEL:
      return model.IsSelected(row) ? 1 : 0;
    case LB_GETCURSEL:
      return model.SelectedRow();
    case LB_GETTEXTLEN: {
      if (!model.Valid(row)) return -1;
      const WinLayerListCell* cell = FirstCell(list, row);
      // A valid row without text has length 0; only a row out of range gives -1.
      return cell ? static_cast<LRESULT>(cell->text.size()) : 0;
    }
    case LB_GETCOUNT:
      return model.Count();
    case LB_GETSELCOUNT:
      return model.SelectedCount();
    case LB_GETITEMDATA: {
      const WinLayerListRow* r = model.Row(row);
      // 0 stands for a missing row as well as for a row whose param is 0, so the caller can't tell
      // them apart.
      return r ? r->param : 0;
    }
    case LB_SETITEMDATA:
      if (WinLayerListRow* r = model.Row(row)) r->param = lParam;
      return 0;
    case LB_FINDSTRINGEXACT:
      // The search begins after the given row, so -1 starts at the top.
      return model.FindExact(row, text);
    default:
      return 0;
  }
}

}  // namespace

const char* WinLayerListView::ClassName(const WinLayerWindow&) const {
  return IsListBox() ? "SysListView32_LB" : "SysListView32";
}

void WinLayerListView::WriteStyle(WinLayerWindow& self, LONG value) {
  // The base class must store the style first, since listStyle is copied from self.style
  // afterwards. The sorting of LB_ADDSTRING and the header clicks read that copy.
  WinLayerControl::WriteStyle(self, value);
  listStyle = self.style;
}

LRESULT WinLayerListView::OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT)
    return ListBoxMessage(self.handle, *this, msg, wParam, lParam);
  if (msg == WM_SETREDRAW) {
    // Calls nest: each FALSE raises the count and each TRUE lowers it by one. After two FALSE and
    // one TRUE the count is 1, yet ViewReload has been called once. A TRUE with no open FALSE does
    // nothing.
    if (wParam == 0) {
      ++updateBatch;
    } else if (updateBatch > 0) {
      --updateBatch;
      ViewReload();
    }
    return 0;
  }
  return DefWindowProc(self.handle, msg, wParam, lParam);
}

void WinLayerListUserSelectionChanged(WinLayerWindow& record, WinLayerListView& list) {
  // One process-wide guard, as a notice's handler may change another list's selection.
  static int ignoreChanges = 0;
  if (ignoreChanges) return;
  // The guard is up while the notice is sent, so a handler whose own change leads back here
  // returns at once instead of recursing.
  ++ignoreChanges;
  if (list.IsListBox())
    WINLAYER_Internal_NotifyCommand(record.handle, LBN_SELCHANGE);
  else
    WinLayerListNotifyView(record, LVN_ITEMCHANGED, list.model.SelectedRow(), 0, {0, 0}, 0,
                           LVIS_SELECTED);
  --ignoreChanges;
}

WinLayerCellLook WinLayerListCellLook(WinLayerWindow& record, WinLayerListView& list, int row,
                                      int column, bool focused) {
  // The parent may set clrText while it handles the notice, and its answer is read right after.
  // Its text colour wins over the selection's, which wins over the list's own; the background
  // comes from the selection or the list.
  NMLVCUSTOMDRAW draw{};
  draw.nmcd.dwDrawStage = 0x10001;
  draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
  if (const WinLayerListRow* r = list.model.Row(row)) draw.nmcd.lItemlParam = r->param;
  draw.iSubItem = list.columns.empty() ? 0 : column;
  // All bits set means "no colour given", so the test below sees an answer only when the parent
  // has changed the value.
  draw.clrText = 0xFFFFFFFFu;
  draw.clrTextBk = 0xFFFFFFFFu;
  WINLAYER_Internal_NotifyParent(record.handle, &draw.nmcd.hdr, NM_CUSTOMDRAW);
  WinLayerCellLook look;
  // selColors holds pairs of background and text: entries 0 and 1 with focus, 2 and 3 without.
  // With just two entries an unfocused selected row fails the size test and takes the list's
  // colours; with three it gets its own background but not its own text colour.
  const size_t index = focused ? 0 : 2;
  const bool ownSelection = list.model.IsSelected(row) && list.selColors.size() > index;
  if (draw.clrText != 0xFFFFFFFFu) {
    look.hasText = true;
    look.text = draw.clrText;
  } else if (ownSelection && list.selColors.size() >= index + 2) {
    look.hasText = true;
    look.text = list.selColors[index + 1];
  } else if (list.hasFgColor) {
    look.hasText = true;
    look.text = list.fgColor;
  }
  if (ownSelection) {
    look.hasBack = true;
    look.back = list.selColors[index];
  } else if (list.hasBgColor) {
    look.hasBack = true;
    look.back = list.bgColor;
  }
  return look;
}

void WinLayerListDoubleClick(WinLayerWindow& record, WinLayerListView& list, double x, double y,
                             bool overHeader) {
  if (list.IsListBox()) {
    WINLAYER_Internal_NotifyCommand(record.handle, LBN_DBLCLK);
    return;
  }
  const int row = list.ViewRowAt(x, y);
  // A double click on the header is dropped, but one on empty space is still sent, with row -1 and
  // param 0.
  if (row < 0 && overHeader) return;
  const WinLayerListRow* r = list.model.Row(row);
  WinLayerListNotifyView(record, NM_DBLCLK, row, list.ViewColumnAt(x, y), {0, 0}, r ? r->param : 0);
}

void WinLayerListMenuKey(WinLayerWindow& record, WinLayerListView& list) {
  // A key press has no mouse position, so the selected row stands in for the one under the
  // pointer; it is -1 when nothing is selected.
  WinLayerListNotifyView(record, NM_RCLICK, list.model.SelectedRow(), 0, {0, 0}, 0);
}

void WinLayerListColumnClick(WinLayerWindow& record, WinLayerListView& list, int column) {
  // The notice is about a column, so its row is -1. List boxes, lists without columns and those
  // with LVS_NOSORTHEADER send none.
  if (list.IsListBox() || list.columns.empty() || (list.listStyle & LVS_NOSORTHEADER)) return;
  WinLayerListNotifyView(record, LVN_COLUMNCLICK, -1, column, {0, 0}, 0);
}
