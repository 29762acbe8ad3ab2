#pragma once
// A parent view that records the notices of its list and tree controls, for tests without a
// display.

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/lists/winlayer_treeview_control.h"
#include "windowing/windows/winlayer_window.h"

struct ControlNote {
  UINT msg = 0;
  int code = 0;  // WM_NOTIFY code, or WM_COMMAND's high word
  int item = 0;
  int subItem = 0;
  UINT newState = 0;
  LPARAM param = 0;
  HTREEITEM treeItem = nullptr;
  UINT action = 0;
  LPARAM lParam = 0;
  WPARAM wParam = 0;
};

class ControlParent {
 public:
  ControlParent() {
    auto w = std::make_shared<WinLayerWindow>();
    w->wndProc = &Proc;
    handle = WINLAYER_Windows().Add(w);
    // The window procedure is a plain function without an object, so this entry is how it finds
    // its way back. The handle is known only after Add.
    Parents()[handle] = this;
  }
  ~ControlParent() {
    // Children go before their parent, and the map entry goes last, so a message sent during
    // removal still finds this object.
    for (HWND c : children) WINLAYER_Windows().Remove(c);
    WINLAYER_Windows().Remove(handle);
    Parents().erase(handle);
  }

  HWND Add(std::shared_ptr<WinLayerWindow> record, int id) {
    record->parent = handle;
    record->tag = id;
    HWND h = WINLAYER_Windows().Add(record);
    // The layer walks the record's own child list; the second list exists for the destructor.
    WINLAYER_Windows().Find(handle)->children.push_back(h);
    children.push_back(h);
    return h;
  }

  std::vector<ControlNote> Notes(int code) const {
    std::vector<ControlNote> out;
    for (const auto& n : notes) {
      if (n.msg == WM_NOTIFY && n.code == code) out.push_back(n);
    }
    return out;
  }
  std::vector<ControlNote> Messages(UINT msg) const {
    std::vector<ControlNote> out;
    for (const auto& n : notes) {
      if (n.msg == msg) out.push_back(n);
    }
    return out;
  }

  HWND handle = nullptr;
  std::vector<HWND> children;
  std::vector<ControlNote> notes;
  // Answers a notice (after it is recorded); null answers 0.
  std::function<LRESULT(UINT msg, NMHDR* header, LPARAM lParam)> answer;

 private:
  static std::map<HWND, ControlParent*>& Parents() {
    static std::map<HWND, ControlParent*> parents;
    return parents;
  }
  static LRESULT Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = Parents().find(h);
    if (it == Parents().end()) return 0;
    ControlParent* self = it->second;
    ControlNote n;
    n.msg = msg;
    n.wParam = wParam;
    n.lParam = lParam;
    NMHDR* header = nullptr;
    if (msg == WM_NOTIFY) {
      header = reinterpret_cast<NMHDR*>(lParam);
      n.code = header->code;
      // Codes -400 to -499 are read as NMTREEVIEW. The cast relies on the sender having passed
      // that larger struct, since the header alone has none of these fields.
      if (n.code <= -400 && n.code > -500) {
        const auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
        n.treeItem = nm->itemNew.hItem;
        n.param = nm->itemNew.lParam;
        n.action = nm->action;
      } else if (n.code != -150 && n.code > -400) {
        // List views send an NMLISTVIEW; trees only for a double click (their clicks carry
        // the header alone).
        auto from = WINLAYER_Windows().Find(header->hwndFrom);
        // The sender's type decides how far the struct may be read. An unknown sender counts as no
        // list, so only its header is used.
        const bool isList = from && dynamic_cast<const WinLayerListView*>(from->control.get());
        if (isList || n.code == NM_DBLCLK) {
          const auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
          n.item = nm->iItem;
          n.subItem = nm->iSubItem;
          n.newState = nm->uNewState;
          n.param = nm->lParam;
        }
      }
    } else if (msg == WM_COMMAND) {
      // The high word is the notification: a wParam of 0x00010007 gives code 1, with the control's
      // id 7 left in the low word.
      n.code = static_cast<int>(wParam >> 16);
    }
    // Recorded first, so the callback finds the current note at notes.back(). It gets a null
    // header for messages other than WM_NOTIFY.
    self->notes.push_back(n);
    return self->answer ? self->answer(msg, header, lParam) : 0;
  }
};

// The record of a control and its behaviour.
inline WinLayerWindow& RecordOf(HWND h) {
  // The handle must be registered, as the result is dereferenced unchecked.
  return *WINLAYER_Windows().Find(h);
}
template <class Control>
Control& ControlOf(HWND h) {
  // A reference cast throws std::bad_cast when the control has another type, which fails the test
  // at once.
  return dynamic_cast<Control&>(*RecordOf(h).control);
}

// A list view (lbMode 0) or list box (lbMode 1) with the given style and one column.
inline HWND MakeTestList(ControlParent& parent, LONG style, int lbMode = 0, int id = 7) {
  auto list = std::make_unique<WinLayerListView>();
  list->listStyle = style;
  list->lbMode = lbMode;
  // A list box ignores the owner-data bit.
  list->model.ownerData = (style & LVS_OWNERDATA) && !lbMode;
  auto rec = std::make_shared<WinLayerWindow>();
  rec->control = std::move(list);
  HWND h = parent.Add(rec, id);
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH;
  c.cx = 100;
  ListView_InsertColumn(h, 0, &c);
  return h;
}

inline HWND MakeTestTree(ControlParent& parent, LONG style = 0, int id = 9) {
  auto tree = std::make_unique<WinLayerTreeView>();
  tree->treeStyle = style;
  auto rec = std::make_shared<WinLayerWindow>();
  rec->control = std::move(tree);
  return parent.Add(rec, id);
}

// ---- list helpers ----

inline int Insert(HWND list, int pos, const char* text, LPARAM param = 0) {
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = pos;
  item.pszText = const_cast<char*>(text);
  item.lParam = param;
  return ListView_InsertItem(list, &item);
}

inline std::string Text(HWND list, int row, int sub = 0, int capacity = 256) {
  std::vector<char> buf(static_cast<size_t>(capacity) + 1, 'X');
  ListView_GetItemText(list, row, sub, buf.data(), capacity);
  return buf.data();
}

inline std::vector<std::string> Texts(HWND list) {
  std::vector<std::string> out;
  for (int r = 0; r < ListView_GetItemCount(list); ++r) out.push_back(Text(list, r));
  return out;
}

inline std::vector<int> Selected(HWND list) {
  std::vector<int> out;
  // Starting from -1 includes row 0; each later search starts after the row just found and a
  // negative answer ends the loop.
  for (int r = ListView_GetNextItem(list, -1, LVNI_SELECTED); r >= 0;
       r = ListView_GetNextItem(list, r, LVNI_SELECTED))
    out.push_back(r);
  return out;
}

inline void Select(HWND list, int row, bool on = true) {
  // The mask confines the change to the selected bit, so clearing sends state 0 and leaves the
  // row's other states alone.
  ListView_SetItemState(list, row, on ? UINT{LVIS_SELECTED} : 0u, LVIS_SELECTED);
}
