// Dialog controls on GTK (under Xvfb): one dialog made by every maker, driven with xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

// After the test framework: X11 defines names it uses.
#include <gdk/gdkx.h>

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace controls_gtk {

// Runs the dialog functions against real GTK widgets in a dialog that the fixture builds anew for
// each test. The resource index calls MakeControls, which feeds the template table to the
// generator; Proc then records the messages the dialog receives, and Seen counts them. Direct
// calls are checked at once, but xdotool input comes back through the X server, so the tests pump
// the event loop until the expected notice or state arrives. Notices pile up within a test, so an
// exact count also covers the steps before it.
enum : int {
  kOk = 1,
  kName = 100,
  kNotes,
  kAmp,
  kCabinet,
  kGroup,
  kLoop,
  kLabel,
  kRadioA,
  kRadioB,
  kStatic,
  kTabs,
  kProgress,
  kLevel,
  kLine,
};

// Scroll and focus messages are stored with id and code 0, so they are counted with Seen(msg, 0,
// 0).
struct Notice {
  UINT msg;
  int id;
  int code;
};
std::vector<Notice> g_notices;

// Packs nothing away but the facts needed for counting. A command carries the control's id in the
// low 16 bits of wp and the notice code above them; a notify message carries a pointer to its
// header in lp, valid only during the call, so the fields are copied.
LRESULT Proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND)
    g_notices.push_back({msg, static_cast<int>(wp & 0xFFFF), static_cast<int>(wp >> 16)});
  if (msg == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lp);
    g_notices.push_back({msg, static_cast<int>(h->idFrom), h->code});
  }
  if (msg == WM_HSCROLL || msg == WM_SETFOCUS || msg == WM_KILLFOCUS)
    g_notices.push_back({msg, 0, 0});
  // Zero leaves the messages to their default handling, so a cancel or OK command does not close
  // the dialog and a test can go on after it.
  return msg == WM_INITDIALOG ? 1 : 0;
}

int Seen(UINT msg, int id, int code) {
  int n = 0;
  // Each comparison adds 0 or 1. The three values must match exactly, so the same control with
  // another code is not counted.
  for (const Notice& s : g_notices) n += s.msg == msg && s.id == id && s.code == code;
  return n;
}

// The order of the rows matters: the tests of the window order and of searching by class depend on
// it. The rows mix the two forms, class first or text first. The icon row at the end makes
// nothing, so the line is the last control.
const WINLAYER_DialogItemTemplate kControls[] = {
    {"__WINLAYER_BUTTON", 1, "&OK", kOk, 300, 250, 60, 20, 0},
    {"__WINLAYER_EDIT", 0, nullptr, kName, 10, 10, 120, 20, 0},
    {"__WINLAYER_EDIT", 0, nullptr, kNotes, 10, 40, 120, 60, 0x300000 | 0x200000},
    {"__WINLAYER_COMBO", 0, nullptr, kAmp, 150, 10, 120, 20, 0},
    {"__WINLAYER_COMBO", 0, nullptr, kCabinet, 150, 40, 120, 20, 3 | 0x100},
    {"__WINLAYER_GROUP", 0, "Tone", kGroup, 5, 110, 200, 120, 0},
    {"__WINLAYER_CHECKBOX", 0, "Loop", kLoop, 10, 130, 100, 20, 0},
    {"__WINLAYER_LABEL", -1, "Gain", kLabel, 10, 160, 60, 20, 0},
    {"A", kRadioA, "Button", 9 | 0x20000, 10, 190, 80, 20, 0},
    {"B", kRadioB, "Button", 9, 100, 190, 80, 20, 0},
    {"Static text", kStatic, "Static", 2, 220, 120, 100, 20, 0},
    {"", kTabs, "SysTabControl32", 0, 220, 150, 150, 60, 0},
    {"", kProgress, "msctls_progress32", 0, 300, 10, 100, 16, 0},
    {"", kLevel, "msctls_trackbar32", 0, 300, 40, 100, 24, 0},
    {"", kLine, "Static", 16, 10, 240, 200, 2, 0},
    {"__WINLAYER_ICON", 0, "x", 0, 0, 0, 1, 1, 0},
};

void MakeControls(HWND h, int) {
  // With scale 1 and no offset, the numbers in the table are pixels in the dialog, which the
  // allocation check relies on.
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, h, false, false);
  WINLAYER_GenerateDialogFromList(kControls, static_cast<int>(std::size(kControls)));
}

// The flipped flag makes y count from the top, as the table assumes. The size 420 by 280 leaves
// room for the lowest control, the button ending at 270.
WINLAYER_DialogResourceIndex g_dialog{810, "Controls", WINLAYER_DLG_FLIPPED, MakeControls, 420,
                                      280, nullptr};

GtkWidget* WidgetOf(HWND h) {
  return static_cast<GtkWidget*>(WINLAYER_GetNativeView(h));
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    // Cleared before the dialog is made, so a notice sent while it is being created would count
    // too.
    g_notices.clear();
    dialog_ = WINLAYER_CreateDialog(&g_dialog, 810, nullptr, Proc, 0);
    ASSERT_NE(dialog_, nullptr);
    GtkWidget* top = gtk_widget_get_toplevel(WidgetOf(dialog_));
    gtk_window_move(GTK_WINDOW(top), 20, 600);
    ShowWindow(dialog_, SW_SHOW);
    // Clicking and sending keys need the GDK window and its position on screen, so the tests wait
    // until the dialog is mapped.
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(dialog_)); }));
    PumpFor(100);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    // Lets GTK work off the events of the destruction before the next test makes its own dialog.
    PumpFor(20);
  }
  HWND Item(int id) { return GetDlgItem(dialog_, id); }
  // Clicks the middle of a control with the left button, clicks times in quick succession.
  void Click(int id, int clicks = 1) {
    GtkWidget* w = WidgetOf(Item(id));
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    // A widget without a window of its own draws in its parent's, and then its allocation is an
    // offset in that window. With an origin of (20, 600) and the check box at (10, 130), 100 by
    // 20, the click goes to (80, 740).
    if (!gtk_widget_get_has_window(w)) {
      x += a.x;
      y += a.y;
    }
    x += a.width / 2;
    y += a.height / 2;
    // A failing ASSERT leaves only this method, not the test that called it.
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                         "--repeat", std::to_string(clicks), "--delay", "60", "1"}));
  }
  void Keys(const std::vector<std::string>& keys) {
    // Keys go to the toplevel window, which first gets the X focus by its id. GTK passes them on
    // to its focused widget, so a test must set the focus to the wanted control beforehand.
    GtkWidget* top = gtk_widget_get_toplevel(WidgetOf(dialog_));
    const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(top));
    std::vector<std::string> args{"windowfocus", "--sync",  std::to_string(xid),
                                  "key",         "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_TRUE(Xdotool(args));
  }
  HWND dialog_ = nullptr;
};

TEST_F(Controls, EveryMakerMadeItsControl) {
  struct Expect {
    int id;
    const char* cls;
  };
  const Expect expected[] = {
      {kOk, "Button"},
      {kName, "Edit"},
      {kNotes, "Edit"},
      {kAmp, "combobox"},
      {kCabinet, "combobox"},
      {kGroup, "Button"},
      {kLoop, "Button"},
      {kLabel, "Static"},
      {kRadioA, "Button"},
      {kRadioB, "Button"},
      {kStatic, "Static"},
      {kTabs, "SysTabControl32"},
      {kProgress, "msctls_progress32"},
      {kLevel, ""},
      {kLine, "Static"},
  };
  for (const Expect& e : expected) {
    HWND h = Item(e.id);
    ASSERT_NE(h, nullptr) << e.id;
    char cls[64];
    GetClassName(h, cls, sizeof cls);
    EXPECT_STREQ(cls, e.cls) << e.id;
    EXPECT_EQ(GetParent(h), dialog_);
    // IsChild looks from the dialog down, GetParent from the control up; both must agree.
    EXPECT_TRUE(IsChild(dialog_, h));
  }
  // Check box and group box share the class "Button", so these functions must look at more than
  // the class name.
  EXPECT_TRUE(WINLAYER_IsButton(Item(kLoop)));
  EXPECT_FALSE(WINLAYER_IsButton(Item(kGroup)));
  EXPECT_TRUE(WINLAYER_IsGroupBox(Item(kGroup)));
  EXPECT_FALSE(WINLAYER_IsGroupBox(Item(kLine)));
  char text[16];
  GetDlgItemText(dialog_, kOk, text, sizeof text);
  // The marker in "&OK" is filtered out before the text reaches the button.
  EXPECT_STREQ(text, "OK");
  EXPECT_EQ(WINLAYER_GetDefaultButtonID(dialog_, true), kOk);
  // The radio button reads back its style with 0x42000000 added. The combo box, made by its own
  // maker, shows only the visible bit 0x2000000 beside the style from its row.
  EXPECT_EQ(GetWindowLong(Item(kRadioA), GWL_STYLE), 0x42000000 | 9 | 0x20000);
  EXPECT_EQ(GetWindowLong(Item(kCabinet), GWL_STYLE), 0x2000000 | 3 | 0x100);
  // The label shares its class with the static text and the line, so the text decides. The next
  // search starts after the label and therefore skips the check box before it.
  EXPECT_EQ(FindWindowEx(dialog_, nullptr, "Static", "Gain"), Item(kLabel));
  EXPECT_EQ(FindWindowEx(dialog_, Item(kLabel), "Button", nullptr), Item(kRadioA));
  EXPECT_EQ(GetWindow(dialog_, 5), Item(kGroup));  // a group box goes below the views before it
  // Here 5 asks for the first child, 2 for the next view, 3 for the previous and 1 for the last.
  // The group box, sixth in the table, comes first because it was put beneath the others.
  EXPECT_EQ(GetWindow(Item(kGroup), 2), Item(kOk));
  EXPECT_EQ(GetWindow(Item(kOk), 3), Item(kGroup));
  EXPECT_EQ(GetWindow(Item(kOk), 1), Item(kLine));
  // Placed where the flipped dialog's resource says (scale 1).
  GtkAllocation a;
  gtk_widget_get_allocation(WidgetOf(Item(kName)), &a);
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.y, 10);
  EXPECT_EQ(a.width, 120);
}

TEST_F(Controls, CheckAndRadioClicksNotifyAndRadiosUncheckTheirGroup) {
  PointerTurn turn;
  Click(kLoop);
  // The click reaches the dialog only after a trip through the X server, so the notice is awaited
  // and not read at once.
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kLoop, 0) == 1; }));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kLoop), 1);
  // Message 240 reads the check state and 241 sets it. The value 2, a third state beside on and
  // off, survives the round trip.
  EXPECT_EQ(SendMessage(Item(kLoop), 240, 0, 0), 1);
  SendMessage(Item(kLoop), 241, 2, 0);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kLoop), 2);

  // Setting the first radio from the program gives the click on the second something to turn off.
  CheckDlgButton(dialog_, kRadioA, 1);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioA), 1);
  Click(kRadioB);
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kRadioB, 0) == 1; }));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioB), 1);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioA), 0);
  CheckDlgButton(dialog_, kRadioB, 0);  // a radio button can be off
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadioB), 0);
  EXPECT_EQ(Seen(WM_COMMAND, kRadioA, 0), 0);  // program changes send nothing
}

TEST_F(Controls, DoubleClicksNotifyOneExceptFromRadioButtons) {
  PointerTurn turn;
  struct Case {
    int id;
    int secondCode;
  };
  // A second click sends code 1 from the push button and the check box, but another plain 0 from a
  // radio button.
  for (const Case c : {Case{kOk, 1}, Case{kLoop, 1}, Case{kRadioB, 0}}) {
    g_notices.clear();
    Click(c.id, 2);
    std::vector<int> codes;
    auto collect = [&] {
      // The pump calls this again and again, so the list is rebuilt each time; appending would
      // count the same notice twice.
      codes.clear();
      for (const Notice& n : g_notices)
        if (n.msg == WM_COMMAND && n.id == c.id) codes.push_back(n.code);
      return codes.size() >= 2;
    };
    ASSERT_TRUE(PumpUntil(collect)) << c.id;
    // Two codes are enough to end the wait, so a little more pumping and a second collection catch
    // a surplus third.
    PumpFor(50);
    collect();
    EXPECT_EQ(codes, (std::vector<int>{0, c.secondCode})) << c.id;
    PumpFor(500);  // the next click starts a new count
  }
  // Both clicks toggled the box, off to on to off, although the second came with another code.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kLoop), 0);  // toggled twice
  // The keyboard's press is a single click.
  g_notices.clear();
  // The space key goes to the focused widget, so the check box needs the focus first.
  SetFocus(Item(kLoop));
  PumpFor(50);
  Keys({"space"});
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kLoop, 0) == 1; }));
  EXPECT_EQ(Seen(WM_COMMAND, kLoop, 1), 0);
}

TEST_F(Controls, ComboEntriesAndTheirNotices) {
  // The combo box sorts, so the entries end up as Bass, Clean, Plexi whatever order they are added
  // in. Adding selects nothing.
  for (const char* s : {"Plexi", "Bass", "Clean"}) WINLAYER_CB_AddString(dialog_, kCabinet, s);
  char text[16];
  WINLAYER_CB_GetItemText(dialog_, kCabinet, 1, text, sizeof text);
  EXPECT_STREQ(text, "Clean");  // sorted
  EXPECT_EQ(WINLAYER_CB_GetCurSel(dialog_, kCabinet), -1);
  SendMessage(Item(kCabinet), 334, 2, 0);  // CB_SETCURSEL: no notice
  EXPECT_EQ(SendMessage(Item(kCabinet), 327, 0, 0), 2);
  GetDlgItemText(dialog_, kCabinet, text, sizeof text);
  EXPECT_STREQ(text, "Plexi");
  // A choice in the list notifies.
  gtk_combo_box_set_active(GTK_COMBO_BOX(WidgetOf(Item(kCabinet))), 0);
  EXPECT_EQ(Seen(WM_COMMAND, kCabinet, 1), 1);
  EXPECT_EQ(WINLAYER_CB_GetCurSel(dialog_, kCabinet), 0);

  WINLAYER_CB_InsertString(dialog_, kAmp, 0, "Tweed");
  WINLAYER_CB_SetItemData(dialog_, kAmp, 0, 77);
  EXPECT_EQ(SendMessage(Item(kAmp), 336, 0, 0), 77);
  // Starting at -1 searches the whole list, and "tw" matches "Tweed" as a prefix without regard to
  // case.
  EXPECT_EQ(SendMessage(Item(kAmp), 332, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("tw")),
            0);
  // Typing in an editable combo box notifies the edit; the focus notice comes first.
  SetFocus(Item(kAmp));
  PumpFor(50);
  Keys({"J", "C"});
  // Each typed letter changes the field and sends code 5. The wait is for at least two, as the
  // exact number is not what matters.
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kAmp, 5) >= 2; }));
  EXPECT_GE(Seen(WM_COMMAND, kAmp, 0x100), 1);
  GetDlgItemText(dialog_, kAmp, text, sizeof text);
  EXPECT_STREQ(text, "JC");
  // Typing is not choosing: code 1 is kept for a selection from the list.
  EXPECT_EQ(Seen(WM_COMMAND, kAmp, 1), 0);
}

TEST_F(Controls, FieldNoticesAndEscapeInSingleAndMultiLineFields) {
  SetDlgItemText(dialog_, kName, "42");
  // Unlike the check buttons, a field reports a change made by the program as well, once for this
  // text.
  EXPECT_EQ(Seen(WM_COMMAND, kName, 0x300), 1);
  BOOL ok = FALSE;
  EXPECT_EQ(GetDlgItemInt(dialog_, kName, &ok, TRUE), 42);
  EXPECT_TRUE(ok);
  SetFocus(Item(kName));
  PumpFor(50);
  Keys({"7"});
  // The first change notice came from the program, so the second one proves that the key arrived.
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kName, 0x300) >= 2; }));
  EXPECT_GE(Seen(WM_COMMAND, kName, 0x100), 1);
  EXPECT_EQ(GetFocus(), Item(kName));

  // Escape in a single-line field cancels the dialog.
  Keys({"Escape"});
  // The dialog stays open, since Proc only records the command. The following steps depend on
  // that.
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, IDCANCEL, 0) == 1; }));

  // In a multi-line field it only moves the focus to the dialog.
  SetFocus(Item(kNotes));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Item(kNotes); }));
  Keys({"x", "Return", "y"});
  char text[16];
  // The three keys arrive one after another, so the text is read again on each turn until it is
  // complete. Printing it on failure shows how far it got.
  ASSERT_TRUE(PumpUntil([&] {
    GetDlgItemText(dialog_, kNotes, text, sizeof text);
    return std::string(text) == "x\ny";
  })) << text;
  Keys({"Escape"});
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == dialog_; }));
  // Still the one cancel from the single-line field: the second Escape added none.
  EXPECT_EQ(Seen(WM_COMMAND, IDCANCEL, 0), 1);
  EXPECT_EQ(Seen(WM_COMMAND, kOk, 0), 0);  // Return in a multi-line field is a new line

  // Return elsewhere presses the default button.
  SetFocus(Item(kName));
  PumpFor(50);
  Keys({"Return"});
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_COMMAND, kOk, 0) == 1; }));

  // Replace the selection of the multi-line field, then select to its end.
  SendMessage(Item(kNotes), 0xF0B1, 0, 1);
  SendMessage(Item(kNotes), 0xF0C2, 0, reinterpret_cast<LPARAM>("z"));
  GetDlgItemText(dialog_, kNotes, text, sizeof text);
  EXPECT_STREQ(text, "z\ny");
  int32_t s = -1, e = -1;
  // An end of -1 means the end of the text. That has three characters, so the selection reads back
  // as 1 to 3. The reading message fills both numbers through pointers and needs them to stay
  // alive during the call.
  SendMessage(Item(kNotes), 0xF0B1, 1, -1);
  SendMessage(Item(kNotes), 0xF0B0, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 3);
}

TEST_F(Controls, TabsProgressAndTrackbar) {
  HWND tabs = Item(kTabs);
  TCITEM item{};
  item.mask = 1;
  item.pszText = const_cast<char*>("Amp");
  // Positions out of range are clamped: 5 in an empty strip gives 0, and -2 afterwards puts "Cab"
  // in front of "Amp".
  EXPECT_EQ(TabCtrl_InsertItem(tabs, 5, &item), 0);
  item.pszText = const_cast<char*>("Cab");
  EXPECT_EQ(TabCtrl_InsertItem(tabs, -2, &item), 0);
  EXPECT_EQ(TabCtrl_GetItemCount(tabs), 2);
  EXPECT_EQ(Seen(WM_NOTIFY, kTabs, -551), 0);  // inserting sends no selection notice
  const int before = TabCtrl_GetCurSel(tabs);
  // An index past the end changes nothing. The next call still gets the old selection back, which
  // proves it.
  EXPECT_EQ(TabCtrl_SetCurSel(tabs, 9), before);
  // With two tabs, 1 - before is the other one whichever is current, so this is a real change. It
  // sends the single notice expected next, even though the program made it.
  EXPECT_EQ(TabCtrl_SetCurSel(tabs, 1 - before), before);
  EXPECT_EQ(Seen(WM_NOTIFY, kTabs, -551), 1);
  // A window that is not a tab control is refused, here with -1 and for the rectangle with FALSE.
  EXPECT_EQ(TabCtrl_SetCurSel(dialog_, 0), -1);
  RECT r{0, 0, 100, 100};
  EXPECT_TRUE(TabCtrl_AdjustRect(tabs, FALSE, &r));
  // The top inset of 26 is the same one the rectangle model gives without a display.
  EXPECT_EQ(r.top, 26);
  EXPECT_FALSE(TabCtrl_AdjustRect(Item(kName), FALSE, &r));
  // One tab is left after this, so index 3 does not exist.
  EXPECT_TRUE(TabCtrl_DeleteItem(tabs, 0));
  EXPECT_FALSE(TabCtrl_DeleteItem(tabs, 3));

  GtkProgressBar* bar = GTK_PROGRESS_BAR(WidgetOf(Item(kProgress)));
  SendMessage(Item(kProgress), 1025, 0, 200 << 16);
  SendMessage(Item(kProgress), 1026, 50, 0);
  // 50 of 0 to 200 is a quarter, read from the GTK widget itself to show that the model's value
  // got there.
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.25);

  WINLAYER_TB_SetRange(dialog_, kLevel, 0, 100);
  WINLAYER_TB_SetPos(dialog_, kLevel, 40);
  EXPECT_EQ(WINLAYER_TB_GetPos(dialog_, kLevel), 40);
  EXPECT_EQ(SendMessage(Item(kLevel), 1024, 0, 0), 40);
  gtk_range_set_value(GTK_RANGE(WidgetOf(Item(kLevel))), 60);
  // Moving the GTK range counts as the user's doing and sends a scroll message. The count of one
  // shows that setting the position from the program before sent none.
  EXPECT_EQ(Seen(WM_HSCROLL, 0, 0), 1);

  // Disabling the focused field moves the focus to the dialog.
  SetFocus(Item(kName));
  PumpFor(50);
  EnableWindow(Item(kName), 0);
  EXPECT_FALSE(IsWindowEnabled(Item(kName)));
  EnableWindow(Item(kName), 1);
  EXPECT_TRUE(IsWindowEnabled(Item(kName)));
}

TEST_F(Controls, KeyDefaultsStylesAndFocusMessagesOfTheDialog) {
  // The results below depend on which control has the focus, on the key and on its modifiers, so
  // each group first waits until the focus has really moved.
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 13, 0), 69);
  SetFocus(Item(kOk));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Item(kOk); }));
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 37, FVIRTKEY), 1);   // left on a button
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 40, FVIRTKEY), 1);   // down on a push button
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 9, FVIRTKEY), 69);   // Tab moves on
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 37, FCONTROL), 69);  // with a modifier
  SetFocus(Item(kAmp));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == Item(kAmp); }));
  EXPECT_EQ(DefWindowProc(dialog_, WM_KEYDOWN, 37, FVIRTKEY), 69);  // the combo box's field

  // The dialog hears its own focus coming and going.
  g_notices.clear();
  SetFocus(dialog_);
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_SETFOCUS, 0, 0) == 1; }));
  SetFocus(Item(kName));
  ASSERT_TRUE(PumpUntil([] { return Seen(WM_KILLFOCUS, 0, 0) == 1; }));

  // A top-level dialog's style shows its frame; a new style changes the window in place.
  const LONG style = static_cast<LONG>(GetWindowLong(dialog_, GWL_STYLE));
  // The style of the toplevel is put together from its state: visible and framed, but without the
  // child bit 0x40000000.
  EXPECT_EQ(style & 0x2000000, 0x2000000);
  EXPECT_EQ(style & 0x40000000, 0);
  EXPECT_EQ(style & 0xC00000, 0xC00000);
  GtkWindow* top = GTK_WINDOW(gtk_widget_get_toplevel(WidgetOf(dialog_)));
  const bool wasResizable = gtk_window_get_resizable(top);
  // The bit 0x40000 is set exactly when the window was not resizable before, so the result must
  // flip whatever the starting state is.
  SetWindowLong(dialog_, GWL_STYLE, 0xC00000 | (wasResizable ? 0 : 0x40000));
  EXPECT_NE(gtk_window_get_resizable(top), wasResizable);
  EXPECT_EQ(GetWindowLong(Item(kName), GWL_STYLE) & 0x42000000, 0x42000000);
  ShowWindow(Item(kName), SW_HIDE);
  // The visible bit follows the widget and is not a stored value, so hiding the field clears it
  // without any change of style.
  EXPECT_EQ(GetWindowLong(Item(kName), GWL_STYLE) & 0x2000000, 0);
}

// Holds no title and no function to make controls. One test uses it twice: as a panel inside the
// dialog and as a window of its own.
WINLAYER_DialogResourceIndex g_panel{
    811, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 100, 60, nullptr};

TEST_F(Controls, FocusRectanglesParentsAndFittedSizes) {
  // The slot carries the focus window from call to call. It must start as null, belongs to the
  // caller, and is emptied by a call with a null rectangle.
  void* slot = nullptr;
  WINLAYER_DrawFocusRect(dialog_, nullptr, nullptr);  // no slot: nothing
  RECT r{10, 10, 60, 30};
  WINLAYER_DrawFocusRect(dialog_, &r, &slot);
  ASSERT_NE(slot, nullptr);
  void* first = slot;
  r = RECT{20, 20, 80, 50};
  WINLAYER_DrawFocusRect(dialog_, &r, &slot);
  EXPECT_EQ(slot, first);  // the same window moves
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(slot)); }));
  int w = 0, h = 0;
  gtk_widget_get_size_request(GTK_WIDGET(slot), &w, &h);
  // The second rectangle runs from (20, 20) to (80, 50), so 60 by 30 shows the window was resized
  // as well as moved.
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 30);
  WINLAYER_DrawFocusRect(nullptr, &r, &slot);  // another owner: a new window
  // Only tested for not being null, because a new window may get the address of the one before.
  EXPECT_NE(slot, nullptr);
  WINLAYER_DrawFocusRect(nullptr, nullptr, &slot);
  EXPECT_EQ(slot, nullptr);

  HWND panel = WINLAYER_CreateDialog(&g_panel, 811, dialog_, Proc, 0);
  ASSERT_NE(panel, nullptr);
  HWND label = Item(kLabel);
  // A successful move returns the former parent. Looking up the id then finds the label in the
  // panel and no longer in the dialog.
  EXPECT_EQ(SetParent(label, panel), dialog_);
  EXPECT_EQ(GetParent(label), panel);
  EXPECT_EQ(GetDlgItem(panel, kLabel), label);
  EXPECT_EQ(GetDlgItem(dialog_, kLabel), nullptr);
  // A refused move returns null.
  EXPECT_EQ(SetParent(panel, label), nullptr);    // a label holds no views
  EXPECT_EQ(SetParent(dialog_, panel), nullptr);  // a top-level window stays one here

  // Fields can lose their editing menu: the request stops before any later handler.
  GtkWidget* entry = WidgetOf(Item(kName));
  int reached = 0;
  // The swapped form hands the counter to the handler as its first argument. The plus sign turns
  // the lambda into a plain function pointer, which G_CALLBACK needs for its cast.
  g_signal_connect_swapped(entry, "popup-menu", G_CALLBACK(+[](int* n) {
                             ++*n;
                             return TRUE;  // shows nothing
                           }),
                           &reached);
  gboolean handled = FALSE;
  // Given the dialog, the setting reaches the fields inside it; given the field, it changes that
  // one. The counter therefore stays at 0 first and rises to 1 after the menu is allowed again.
  WINLAYER_DisableContextMenu(dialog_, true);
  g_signal_emit_by_name(entry, "popup-menu", &handled);
  EXPECT_EQ(reached, 0);
  WINLAYER_DisableContextMenu(Item(kName), false);
  g_signal_emit_by_name(entry, "popup-menu", &handled);
  EXPECT_EQ(reached, 1);

  // A window's owner can change after it was made.
  HWND other = WINLAYER_CreateDialog(&g_panel, 0x400001, nullptr, Proc, 0);
  ASSERT_NE(other, nullptr);
  // A control given as owner stands for the window it lies in, so the dialog is read back. The 0
  // returned is the former owner: there was none.
  EXPECT_EQ(SetWindowLong(other, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(Item(kName))), 0);
  EXPECT_EQ(GetWindowLong(other, GWL_HWNDPARENT), reinterpret_cast<LONG_PTR>(dialog_));
  EXPECT_EQ(GetParent(other), dialog_);
  GtkWidget* otherTop = gtk_widget_get_toplevel(WidgetOf(other));
  // The owner must also reach GTK, which holds it as the transient parent of the toplevel window.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(otherTop)),
            GTK_WINDOW(gtk_widget_get_toplevel(WidgetOf(dialog_))));
  EXPECT_EQ(SetWindowLong(other, GWL_HWNDPARENT, 0), reinterpret_cast<LONG_PTR>(dialog_));
  EXPECT_EQ(GetParent(other), nullptr);
  // This window no longer has an owner and the fixture destroys only the dialog, so the test must
  // end it itself.
  DestroyWindow(other);

  RECT fit;
  WINLAYER_GetDesiredControlSize(Item(kOk), &fit);
  EXPECT_EQ(fit.left, 0);
  EXPECT_GT(fit.right, 0);
  EXPECT_GT(fit.bottom, 0);
  WINLAYER_GetDesiredControlSize(dialog_, &fit);
  // The rectangle still held the button's size, so 0 shows that the call overwrites it even for a
  // window without a fitted size.
  EXPECT_EQ(fit.right, 0);
}

}  // namespace controls_gtk
}  // namespace
