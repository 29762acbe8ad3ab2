// Combo boxes: drop-down lists and editable combo boxes over their entry models.
#include <cstring>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlmodel.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

constexpr int kSelChange = 1, kEditChange = 5, kDropDown = 7, kCloseUp = 8;
constexpr int kSetFocusCode = 0x100, kKillFocusCode = 0x200;
constexpr size_t kUnboundedRoom = 0x100000;  // CB_GETLBTEXT trusts the caller's buffer

// Items live twice, in the model and in the GTK widget. Insert, Delete, Empty and Select change
// the model first and then the widget at the row the model settled on, so an index means the same
// item in both. Reads of items and of the selection come from the model.
class ComboCtl : public WinLayerGtkControl {
 public:
  explicit ComboCtl(bool sorted) : model(sorted) {}

  WinLayerComboModel model;
  GtkWidget* combo = nullptr;
  bool editable = false;
  // Set while code changes the widget, because GTK emits "changed" for those changes too; Changed
  // and OnEntryChanged then return without notifying the parent. It is a plain flag, not a count:
  // Select and Insert clear it on return, so a widget change made after them must set it again.
  bool quiet = false;

  const char* ClassName(const WinLayerWindow&) const override { return "combobox"; }
  bool KeepsStyleWord() const override { return true; }

  // Null for a drop-down list, whose child widget is no entry.
  GtkEntry* Entry() const {
    return editable ? GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))) : nullptr;
  }

  bool GetText(const WinLayerWindow&, std::string* out) const override {
    // An editable combo reports what stands in its entry, which need not match an item; a
    // drop-down list reports the selected item, or an empty string without one.
    if (editable) {
      *out = gtk_entry_get_text(Entry());
    } else {
      const std::string* item = model.Item(model.Selected());
      *out = item ? *item : "";
    }
    return true;
  }

  bool SetText(WinLayerWindow&, const char* text) override {
    quiet = true;
    if (editable) {
      gtk_entry_set_text(Entry(), text);
    } else {
      // A drop-down list can show nothing but its own items, so the text is looked up as an exact
      // match and the found row is selected.
      Select(model.Find(-1, text, true));
    }
    quiet = false;
    return true;
  }

  void Select(int i) {
    model.Select(i);
    quiet = true;
    // Passes on the model's selection rather than i, so the widget follows what the model
    // accepted; GTK reads -1 as no active row.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), model.Selected());
    quiet = false;
  }

  int Insert(int pos, const char* text) {
    // The model decides the row, since pos may be kAppend. The widget and the caller both get that
    // row, not pos.
    const int at = model.Insert(pos, text);
    quiet = true;
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(combo), at, text ? text : "");
    quiet = false;
    return at;
  }

  bool Delete(int i) {
    // An index the model refuses must not reach the widget, or the two lists would drift apart.
    if (!model.Delete(i)) return false;
    quiet = true;
    gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(combo), i);
    quiet = false;
    return true;
  }

  void Empty() {
    model.Empty();
    quiet = true;
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
    quiet = false;
  }

  LRESULT OnMessage(WinLayerWindow&, UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Both parameters are cast up front, but each message uses just what it defines: wParam as
    // index or search start, lParam as text, buffer or item data.
    const int i = static_cast<int>(wParam);
    const char* text = reinterpret_cast<const char*>(lParam);
    switch (msg) {
      case 323:  // CB_ADDSTRING
        return Insert(WinLayerComboModel::kAppend, text);
      case 324:  // CB_DELETESTRING
        Delete(i);
        return 1;
      case 326:  // CB_GETCOUNT
        return model.Count();
      case 327:  // CB_GETCURSEL
        return model.Selected();
      case 328: {  // CB_GETLBTEXT
        const std::string* item = model.Item(i);
        if (!item) return -1;
        // A null buffer skips the copy, and the caller still gets the length. The length leaves
        // out the terminator: "abc" gives 3.
        if (lParam)
          WINLAYER_CopyTextBounded(reinterpret_cast<char*>(lParam), kUnboundedRoom, item->c_str());
        return static_cast<LRESULT>(item->size());
      }
      case 329: {  // CB_GETLBTEXTLEN
        const std::string* item = model.Item(i);
        return item ? static_cast<LRESULT>(item->size()) : -1;
      }
      case 330:  // CB_INSERTSTRING
        return Insert(i, text);
      case 331:  // CB_RESETCONTENT
        Empty();
        return 0;
      case 332:  // CB_FINDSTRING
      case 344:  // CB_FINDSTRINGEXACT
        return model.Find(i, text, msg == 344);
      case 334:  // CB_SETCURSEL
        SetCurSel(i);
        return 0;
      case 336:  // CB_GETITEMDATA
        return model.Data(i);
      case 337:  // CB_SETITEMDATA
        model.SetData(i, lParam);
        return 0;
      default:
        return 0;
    }
  }

  // Selection set by the program. Recording it as the ignored one makes Changed drop a later
  // signal for the same row in an editable combo.
  void SetCurSel(int i) {
    Select(i);
    model.SetIgnoredSelection(model.Selected());
  }
};

// With id 0 the handle is the combo itself, otherwise the dialog's child with that id. The cast
// gives null for other kinds of control. The pointer belongs to the window record, so it must not
// be kept beyond the control's life.
ComboCtl* ComboOf(HWND dialog, int id) {
  auto w = WinLayerFindControl(id == 0 ? dialog : GetDlgItem(dialog, id));
  return w ? dynamic_cast<ComboCtl*>(w->control.get()) : nullptr;
}

void Changed(HWND h) {
  ComboCtl* c = ComboOf(h, 0);
  if (!c || c->quiet) return;
  const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(c->combo));
  if (c->editable) {
    // Typing in the entry also makes GTK emit this signal, with no active row (-1); that case is
    // left to OnEntryChanged. A repeat of the last row is dropped: after a pick of row 4 the
    // ignored selection is 4, so a second signal for 4 sends nothing.
    if (active < 0 || active == c->model.IgnoredSelection()) return;
    c->model.SetIgnoredSelection(active);
  }
  // The model is updated before the parent hears of it, so a handler asking for the current
  // selection gets the new row. The notification stays last because the parent's code runs inside
  // it and c is not used afterwards.
  c->model.Select(active);
  WINLAYER_Internal_NotifyCommand(h, kSelChange);
}

void OnChanged(GtkComboBox*, gpointer data) {
  WinLayerGuard("combo box", [&] { Changed(static_cast<HWND>(data)); });
}

void OnEntryChanged(GtkEditable*, gpointer data) {
  WinLayerGuard("combo box", [&] {
    const HWND h = static_cast<HWND>(data);
    ComboCtl* c = ComboOf(h, 0);
    if (c && !c->quiet) WINLAYER_Internal_NotifyCommand(h, kEditChange);
  });
}

void OnPopupShown(GObject* combo, GParamSpec*, gpointer data) {
  WinLayerGuard("combo box", [&] {
    // The notify signal carries no value, so the property is read back to tell opening from
    // closing.
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    WINLAYER_Internal_NotifyCommand(static_cast<HWND>(data), shown ? kDropDown : kCloseUp);
  });
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* ev, gpointer data) {
  WinLayerGuard("focus", [&] {
    WINLAYER_Internal_NotifyCommand(static_cast<HWND>(data),
                                    ev->in ? kSetFocusCode : kKillFocusCode);
  });
  // FALSE lets GTK's own focus handling of the entry run as well.
  return FALSE;
}

HWND MakeCombo(const WinLayerMakeArgs& a) {
  // Both low bits must be set: 3 makes a drop-down list, 1 or 2 an editable combo.
  const bool dropDownList = (a.style & 3) == 3;
  auto c = std::make_unique<ComboCtl>((a.style & 0x100) != 0);
  // Ownership of c moves to WinLayerAddControl below, so the later steps go through this pointer.
  // When the control is refused the object is gone, hence the immediate return on a null handle.
  ComboCtl* raw = c.get();
  raw->editable = !dropDownList;
  raw->combo = dropDownList ? gtk_combo_box_text_new() : gtk_combo_box_text_new_with_entry();
  WinLayerPlacement p;
  if (dropDownList) {
    const bool rounded = g_winlayer_osx_style & 1;
    p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, rounded ? 24 : 18, true, true);
    if (rounded) {
      // Widens the frame by 3 to the left and shifts it by 2 without changing its height: left 10
      // and right 110 become 7 and 110, a width of 103.
      p.frame.left -= 3;
      p.frame.top -= 2;
      p.frame.bottom -= 2;
    }
    WinLayerSetControlFont(raw->combo, WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Text));
  } else {
    p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y - 1, a.w, 22, true, true);
    // An entry asks for a fairly wide minimum by default, which would override a narrower frame;
    // one character lets the combo shrink to it.
    gtk_entry_set_width_chars(raw->Entry(), 1);
    WinLayerSetControlFont(raw->combo,
                           WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::EditableCombo));
  }
  const HWND h = WinLayerAddControl(a, raw->combo, std::move(c), p);
  if (!h) return nullptr;
  // Signals are connected after the control is added, because their data is its handle. Handlers
  // look the record up by that handle each time, so a signal for a handle no longer in the table
  // does nothing.
  g_signal_connect(raw->combo, "changed", G_CALLBACK(OnChanged), h);
  if (raw->editable) {
    GtkWidget* entry = GTK_WIDGET(raw->Entry());
    WinLayerTagControlWidget(entry, h);
    WinLayerConnectContextMenuSwitch(entry);
    g_signal_connect(entry, "changed", G_CALLBACK(OnEntryChanged), h);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(OnFocus), h);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(OnFocus), h);
    g_signal_connect(raw->combo, "notify::popup-shown", G_CALLBACK(OnPopupShown), h);
  }
  WINLAYER_Internal_AutoRightPlaced(p.frame.right);
  return h;
}

}  // namespace

void WinLayerInstallComboBoxes() {
  WINLAYER_Internal_RegisterClassMaker("__WINLAYER_COMBO", MakeCombo);
}

// As in the other functions of this group, id 0 addresses h itself. -1 means that no combo was
// found.
int WINLAYER_CB_InsertString(HWND h, int id, int pos, const char* text) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->Insert(pos, text) : -1;
}

int WINLAYER_CB_AddString(HWND h, int id, const char* text) {
  return WINLAYER_CB_InsertString(h, id, WinLayerComboModel::kAppend, text);
}

void WINLAYER_CB_DeleteString(HWND h, int id, int i) {
  if (ComboCtl* c = ComboOf(h, id)) c->Delete(i);
}

// 0 stands for an empty combo as well as for no combo at all.
int WINLAYER_CB_GetNumItems(HWND h, int id) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->model.Count() : 0;
}

int WINLAYER_CB_GetCurSel(HWND h, int id) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->model.Selected() : -1;
}

void WINLAYER_CB_SetCurSel(HWND h, int id, int i) {
  // Goes through ComboCtl::SetCurSel, not Select, so the ignored selection is kept in step.
  if (ComboCtl* c = ComboOf(h, id)) c->SetCurSel(i);
}

int WINLAYER_CB_GetItemText(HWND h, int id, int i, char* buf, int len) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->model.GetText(i, buf, len) : -1;
}

// A result of 0 may be stored data or a missing combo.
LPARAM WINLAYER_CB_GetItemData(HWND h, int id, int i) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->model.Data(i) : 0;
}

void WINLAYER_CB_SetItemData(HWND h, int id, int i, LPARAM value) {
  if (ComboCtl* c = ComboOf(h, id)) c->model.SetData(i, value);
}

int WINLAYER_CB_FindString(HWND h, int id, int start, const char* text, bool exact) {
  ComboCtl* c = ComboOf(h, id);
  return c ? c->model.Find(start, text, exact) : -1;
}

void WINLAYER_CB_Empty(HWND h, int id) {
  if (ComboCtl* c = ComboOf(h, id)) c->Empty();
}
