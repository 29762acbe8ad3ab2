// Tab controls (a notebook of empty pages), progress bars and trackbars.
#include <cmath>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlmodel.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

constexpr int kTabSelChange = -551;
// The WINLAYER_TB_ functions at the end send these numbers and SliderCtl::OnMessage answers them,
// so a changed value has to stay the same on both sides.
constexpr UINT kTbGetPos = 1024, kTbSetTic = 1028, kTbSetPos = 1029, kTbSetRange = 1030;
// Upper end of a new trackbar's range, which starts at 0 and moves in steps of 1 until kTbSetRange
// replaces it.
constexpr double kSliderRange = 1000;

// Holds the widget and a flag; the TabCtrl_ functions find this record by handle and work on the
// notebook directly, not through window messages.
class TabCtl : public WinLayerGtkControl {
 public:
  GtkWidget* notebook = nullptr;
  bool quiet = false;  // the notification window is detached while tabs are inserted

  const char* ClassName(const WinLayerWindow&) const override { return "SysTabControl32"; }
};

// The model keeps the numbers. Whatever message arrives, the bar is set again from the model's
// fraction and the reply is 0.
class ProgressCtl : public WinLayerGtkControl {
 public:
  GtkWidget* bar = nullptr;
  WinLayerProgressModel model;

  const char* ClassName(const WinLayerWindow&) const override { return "msctls_progress32"; }
  LRESULT OnMessage(WinLayerWindow&, UINT msg, WPARAM wParam, LPARAM lParam) override {
    model.OnMessage(msg, wParam, lParam);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), model.Fraction());
    return 0;
  }
};

class SliderCtl : public WinLayerGtkControl {
 public:
  GtkWidget* scale = nullptr;
  // Set while a message changes the slider, because GTK emits "value-changed" for changes by the
  // program as well as by the user.
  bool quiet = false;

  const char* ClassName(const WinLayerWindow&) const override { return ""; }
  LRESULT OnMessage(WinLayerWindow&, UINT msg, WPARAM, LPARAM lParam) override {
    GtkRange* range = GTK_RANGE(scale);
    switch (msg) {
      case kTbGetPos:
        // Adding 0.5 before the truncating cast rounds a non-negative position: 41.6 gives 42 and
        // 41.4 gives 41.
        return static_cast<LRESULT>(gtk_range_get_value(range) + 0.5);
      case kTbSetTic:
        gtk_scale_add_mark(GTK_SCALE(scale), static_cast<double>(lParam), GTK_POS_BOTTOM, nullptr);
        return 1;
      case kTbSetPos:
        // The signal is emitted inside the call below, so OnSliderMoved runs while the flag is up
        // and sends the parent no WM_HSCROLL.
        quiet = true;
        gtk_range_set_value(range, static_cast<double>(lParam));
        quiet = false;
        return 1;
      case kTbSetRange:
        // A new range can push the current value inside its limits, which emits "value-changed"
        // too.
        quiet = true;
        // The low word is the minimum and the high word the maximum, both read as unsigned:
        // 0x03E80000 sets 0 to 1000.
        gtk_range_set_range(range, static_cast<double>(lParam & 0xFFFF),
                            static_cast<double>((lParam >> 16) & 0xFFFF));
        quiet = false;
        return 1;
      default:
        return 0;
    }
  }
};

// Gives null for an unknown handle and for a control of another kind, so callers need one test.
// The pointer is borrowed from the window's control and must not be kept.
template <class T>
T* ControlOf(HWND h) {
  auto w = WinLayerFindControl(h);
  return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

// The signal carries the handle, not the record, and looks the record up anew; a signal for a
// handle that no longer resolves does nothing.
void OnSwitchPage(GtkNotebook*, GtkWidget*, guint, gpointer data) {
  WinLayerGuard("tab control", [&] {
    const HWND h = static_cast<HWND>(data);
    TabCtl* t = ControlOf<TabCtl>(h);
    if (!t || t->quiet) return;
    NMHDR header{};
    WINLAYER_Internal_NotifyParent(h, &header, kTabSelChange);
  });
}

void OnSliderMoved(GtkRange*, gpointer data) {
  WinLayerGuard("trackbar", [&] {
    const HWND h = static_cast<HWND>(data);
    SliderCtl* s = ControlOf<SliderCtl>(h);
    auto w = WINLAYER_Windows().Find(h);
    // The message carries the trackbar's handle but no position (wParam is 0), so the parent has
    // to ask for it with kTbGetPos.
    if (s && !s->quiet && w && w->parent)
      SendMessage(w->parent, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(h));
  });
}

HWND MakeTab(const WinLayerMakeArgs& a) {
  auto t = std::make_unique<TabCtl>();
  TabCtl* raw = t.get();
  raw->notebook = gtk_notebook_new();
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(raw->notebook), TRUE);
  WinLayerSetControlFont(raw->notebook,
                         WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Group));
  WinLayerPlacement p;
  // Negative sizes hold the frame directly, with the sign turned and without MakeCoords. The
  // adjustment is the same as below, y - 1 and h + 6: x -10, y -20, w -100, h -50 gives left 10,
  // top 21, right 110, bottom 65.
  if (a.w < 0 && a.h + 6 < 0) {
    p.frame = RECT{-a.x, 1 - a.y, -a.x - a.w, 1 - a.y - 6 - a.h};
  } else {
    p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y - 1, a.w, a.h + 6);
  }
  const HWND h = WinLayerAddControl(a, raw->notebook, std::move(t), p);
  // Connected only now because the handler needs the new handle as its data; without a handle, raw
  // is not touched again.
  if (h) g_signal_connect(raw->notebook, "switch-page", G_CALLBACK(OnSwitchPage), h);
  return h;
}

HWND MakeProgress(const WinLayerMakeArgs& a) {
  auto b = std::make_unique<ProgressCtl>();
  b->bar = gtk_progress_bar_new();
  // Copied out first: b is given away in the same call that takes the widget, and the order in
  // which arguments are evaluated is not fixed.
  GtkWidget* bar = b->bar;
  WinLayerPlacement p;
  p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h);
  return WinLayerAddControl(a, bar, std::move(b), p);
}

HWND MakeSlider(const WinLayerMakeArgs& a) {
  auto s = std::make_unique<SliderCtl>();
  s->scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, kSliderRange, 1);
  GtkWidget* scale = s->scale;
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  WinLayerPlacement p;
  p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h);
  const HWND h = WinLayerAddControl(a, scale, std::move(s), p);
  if (h) g_signal_connect(scale, "value-changed", G_CALLBACK(OnSliderMoved), h);
  return h;
}

// With id 0 the handle is the trackbar itself; otherwise it is the dialog that holds the trackbar
// with that id.
HWND Item(HWND h, int id) {
  return id == 0 ? h : GetDlgItem(h, id);
}

}  // namespace

void WinLayerInstallTabsAndBars() {
  WINLAYER_Internal_RegisterClassMaker("SysTabControl32", MakeTab);
  WINLAYER_Internal_RegisterClassMaker("msctls_progress32", MakeProgress);
  WINLAYER_Internal_RegisterClassMaker("msctls_trackbar32", MakeSlider);
  WINLAYER_Internal_RegisterClassMaker("ZUREVUhfader", MakeSlider);
}

int TabCtrl_GetItemCount(HWND tab) {
  TabCtl* t = ControlOf<TabCtl>(tab);
  return t ? gtk_notebook_get_n_pages(GTK_NOTEBOOK(t->notebook)) : 0;
}

int TabCtrl_InsertItem(HWND tab, int index, const TCITEM* item) {
  TabCtl* t = ControlOf<TabCtl>(tab);
  // Bit 1 of the mask has to be set and the text present; otherwise nothing is inserted and the
  // result is -1.
  if (!t || !item || !(item->mask & 1) || !item->pszText) return -1;
  GtkNotebook* nb = GTK_NOTEBOOK(t->notebook);
  const int count = gtk_notebook_get_n_pages(nb);
  // Out-of-range positions are clamped: with three pages, 9 appends at 3 and -4 inserts at 0. The
  // clamped position is returned.
  const int at = index < 0 ? 0 : index > count ? count : index;
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // GtkNotebook refuses to switch to a page whose child widget is hidden.
  gtk_widget_show(page);
  // The first page put into an empty notebook becomes current and emits "switch-page"; the flag
  // keeps that from the parent.
  t->quiet = true;
  gtk_notebook_insert_page(nb, page, gtk_label_new(item->pszText), at);
  t->quiet = false;
  return at;
}

BOOL TabCtrl_DeleteItem(HWND tab, int index) {
  TabCtl* t = ControlOf<TabCtl>(tab);
  if (!t || index < 0 || index >= gtk_notebook_get_n_pages(GTK_NOTEBOOK(t->notebook))) return FALSE;
  // The quiet flag stays down here, so removing the current page can notify the parent when GTK
  // moves to another one.
  gtk_notebook_remove_page(GTK_NOTEBOOK(t->notebook), index);
  return TRUE;
}

int TabCtrl_GetCurSel(HWND tab) {
  TabCtl* t = ControlOf<TabCtl>(tab);
  const int current = t ? gtk_notebook_get_current_page(GTK_NOTEBOOK(t->notebook)) : -1;
  // GTK reports -1 for an empty notebook. That becomes 0, so 0 does not prove that a tab exists.
  return current < 0 ? 0 : current;
}

int TabCtrl_SetCurSel(HWND tab, int index) {
  TabCtl* t = ControlOf<TabCtl>(tab);
  if (!t) return -1;
  const int previous = TabCtrl_GetCurSel(tab);
  // An index out of range leaves the selection alone, and the previous index is still returned.
  if (index >= 0 && index < gtk_notebook_get_n_pages(GTK_NOTEBOOK(t->notebook)))
    gtk_notebook_set_current_page(GTK_NOTEBOOK(t->notebook), index);
  return previous;
}

BOOL TabCtrl_AdjustRect(HWND tab, BOOL larger, RECT* r) {
  if (!ControlOf<TabCtl>(tab) || !r) return FALSE;
  WINLAYER_Internal_AdjustTabRect(larger != FALSE, r);
  return TRUE;
}

int WINLAYER_TB_GetPos(HWND h, int id) {
  return static_cast<int>(SendMessage(Item(h, id), kTbGetPos, 0, 0));
}

void WINLAYER_TB_SetPos(HWND h, int id, int pos) {
  SendMessage(Item(h, id), kTbSetPos, 1, pos);
}

void WINLAYER_TB_SetRange(HWND h, int id, int minimum, int maximum) {
  // Both limits are cut to 16 bits: 5 and 100 pack to 0x00640005, while 70000 would arrive as
  // 4464.
  SendMessage(Item(h, id), kTbSetRange, 1,
              static_cast<LPARAM>((minimum & 0xFFFF) | ((maximum & 0xFFFF) << 16)));
}

void WINLAYER_TB_SetTic(HWND h, int id, int pos) {
  SendMessage(Item(h, id), kTbSetTic, 1, pos);
}
