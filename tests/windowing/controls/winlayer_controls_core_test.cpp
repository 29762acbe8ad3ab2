// The control factory's layout and dispatch, and the control models, without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "windowing/controls/winlayer_control.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlmodel.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Checks layout arithmetic, radio grouping, label filtering, item access and class dispatch
// against an in-memory window, plus the plain models behind combo boxes, progress bars and tab
// strips. The fixture puts an owner window into the shared window table, and
// WINLAYER_MakeSetCurParms makes it the target for the controls that follow. That call also
// restarts the state kept between calls (radio groups, remembered labels), so tests using that
// state begin with it. Dispatch is observed through fake makers that record their arguments
// instead of creating views.
class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    auto w = std::make_shared<WinLayerWindow>();
    w->isFlipped = true;
    w->clientHeight = 300;
    owner_ = WINLAYER_Windows().Add(w);
  }
  void TearDown() override { WINLAYER_Windows().Remove(owner_); }
  HWND owner_ = nullptr;
};

TEST_F(Layout, NegativeSizesAreLiteralAndAutoRightMovesTheNextControlByTheGrowth) {
  // Both scales are 2, so a literal size and a scaled one cannot give the same answer below.
  WINLAYER_MakeSetCurParms(2.0f, 2.0f, 0, 0, owner_, true, false);
  // A negative number is used as its plain value, without the scale: x 5 plus width 40 gives right
  // 45, where scaling would give 10 and 90.
  const RECT literal = WINLAYER_Internal_MakeCoords(-5, -7, -40, -10, true);
  EXPECT_EQ(literal.left, 5);
  EXPECT_EQ(literal.top, 7);
  EXPECT_EQ(literal.right, 45);
  EXPECT_EQ(literal.bottom, 17);

  // Three buttons on a line: the first grows by 20 after placing, so the second (within 32 of
  // its right edge and across its middle line) moves 20 right.
  const RECT a = WINLAYER_Internal_MakeCoords(10, 10, 30, 10, true);
  EXPECT_EQ(a.left, 20);
  // Reports where the control really ended. Planned right was 80, actual is 100, so the growth
  // handed on is 20.
  WINLAYER_Internal_AutoRightPlaced(a.right + 20);
  const RECT b = WINLAYER_Internal_MakeCoords(45, 10, 30, 10, true);
  // 45 * 2 = 90 lies 10 past the planned right edge of 80, inside the reach of 32, so the growth
  // of 20 is added.
  EXPECT_EQ(b.left, 90 + 20);
  WINLAYER_Internal_AutoRightPlaced(b.right);
  // The second moved by 20, which counts as growth: the whole line moves along.
  const RECT c = WINLAYER_Internal_MakeCoords(80, 10, 30, 10, true);
  EXPECT_EQ(c.left, 160 + 20);
  // Another line, or a control made without auto, does not move.
  WINLAYER_Internal_AutoRightPlaced(c.right + 50);
  // Its top is 40 * 2 = 80, below the earlier line that spans 20 to 40, so x stays at 125 * 2 =
  // 250.
  EXPECT_EQ(WINLAYER_Internal_MakeCoords(125, 40, 30, 10, true).left, 250);
  WINLAYER_Internal_AutoRightPlaced(300);
  EXPECT_EQ(WINLAYER_Internal_MakeCoords(150, 40, 30, 10, false).left, 300);

  // Without the auto-right flag nothing moves; the unscaled height keeps h.
  WINLAYER_MakeSetCurParms(2.0f, 2.0f, 0, 0, owner_, false, false);
  WINLAYER_Internal_MakeCoords(10, 10, 30, 10, true);
  WINLAYER_Internal_AutoRightPlaced(200);
  // The last argument leaves only the height unscaled: 22 stays 22 instead of 44, while x is still
  // doubled to 90.
  const RECT d = WINLAYER_Internal_MakeCoords(45, 10, 30, 22, true, true);
  EXPECT_EQ(d.left, 90);
  EXPECT_EQ(d.bottom - d.top, 22);
}

TEST_F(Layout, AutomaticScaleFollowsTheStyleDpi) {
  // The style is a global shared with other tests, so it is put back at the end. EXPECT does not
  // stop the test on failure, which lets the restoring line run.
  const int saved = g_winlayer_osx_style;
  g_winlayer_osx_style = 2 << 8;
  // Scales of 0 ask for the automatic scale, taken here from the style value set above.
  WINLAYER_MakeSetCurParms(0, 0, 0, 0, nullptr, false, false);
  const RECT r = WINLAYER_Internal_MakeCoords(100, 0, 100, 0);
  // The scale works out to 346 * 0.006640625 = 2.29765625, so 100 becomes 229.77 and rounds to
  // 230.
  EXPECT_EQ(r.left, static_cast<int>(100 * static_cast<float>(346 * 0.006640625) + 0.5));
  g_winlayer_osx_style = saved;
}

TEST_F(Layout, RadioButtonsContinueAGroupUntilSomethingElseOrAGroupStartComesBetween) {
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  // Two radios, a label, a radio; then a radio with the group-start style.
  EXPECT_EQ(WINLAYER_Internal_RadioGroupFor(false, false), 1);
  // The second argument says that the control just before was a radio button. With it true the
  // group goes on; with it false, as after the label, the next call opens group 2.
  EXPECT_EQ(WINLAYER_Internal_RadioGroupFor(false, true), 1);
  EXPECT_EQ(WINLAYER_Internal_RadioGroupFor(false, false), 2);
  // A group start wins over a radio button just before it, so this opens group 3 although the
  // second argument is true.
  EXPECT_EQ(WINLAYER_Internal_RadioGroupFor(true, true), 3);
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  EXPECT_EQ(WINLAYER_Internal_RadioGroupFor(false, false), 1);
}

TEST(RadioWalk, TurnsOffTheOtherRadiosOfTheClickedButtonsGroupOnly) {
  struct Case {
    std::vector<WinLayerRadioSibling> siblings;
    size_t clicked;
    std::vector<size_t> off;
  };
  // The label is no button at all, which ends a walk. The check box is a button without the radio
  // bit, so the walk goes on past it.
  const WinLayerRadioSibling start{true, 3, true}, radioOn{true, 1, true}, radioOff{true, 1, false},
      label{false, 0, false}, check{true, 0, true};
  const Case cases[] = {
      // The group start before the clicked button belongs to its group.
      {{start, radioOn, radioOff, radioOn}, 2, {1, 0, 3}},
      // A clicked group start looks forward only, up to the next group start.
      {{radioOn, start, radioOn, start, radioOn}, 1, {2}},
      // A label ends the walk both ways; a check box is passed over but stays on.
      {{radioOn, label, radioOn, check, radioOff, radioOn}, 4, {2, 5}},
  };
  for (const Case& c : cases) {
    // The clicked button itself is not in the result, whether it was on or off before.
    EXPECT_EQ(WINLAYER_Internal_RadioSiblingsToClear(c.siblings, c.clicked), c.off);
  }
}

TEST(ControlFonts, SizesFollowTheScaleTable) {
  struct Case {
    double scale;
    bool noSmall;
    int text, combo, group, list;
  };
  // Each row gives one scale and the points expected for the four font kinds. The scale is printed
  // on failure, so the failing row can be found.
  const Case cases[] = {
      {1.0, false, 8, 8, 9, 11},  {1.5, true, 10, 10, 0, 0},    {1.7, false, 10, 10, 0, 0},
      {1.9, false, 0, 0, 12, 14}, {2.0, false, 14, 13, 15, 17}, {2.5, true, 14, 13, 15, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WINLAYER_Internal_ControlFontPoints(WinLayerFontKind::Text, c.scale, c.noSmall),
              c.text)
        << c.scale;
    EXPECT_EQ(
        WINLAYER_Internal_ControlFontPoints(WinLayerFontKind::EditableCombo, c.scale, c.noSmall),
        c.combo)
        << c.scale;
    EXPECT_EQ(WINLAYER_Internal_ControlFontPoints(WinLayerFontKind::Group, c.scale, c.noSmall),
              c.group)
        << c.scale;
    EXPECT_EQ(WINLAYER_Internal_ControlFontPoints(WinLayerFontKind::List, c.scale, c.noSmall),
              c.list)
        << c.scale;
  }
}

TEST_F(Layout, TheLabelFilterDropsMarkersAndRemembersWhatItChanged) {
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  // A doubled marker becomes one visible ampersand, a single one disappears, and so does one at
  // the very end of the text.
  EXPECT_EQ(WINLAYER_Internal_FilterPrefix("Save && &Quit&"), "Save & Quit");
  EXPECT_EQ(WINLAYER_Internal_FilterPrefix("Plain"), "Plain");
  // The lookup goes from the shown text to the text before filtering. It must be an ASSERT, since
  // the next line reads the string. A label that filtering left alone, such as "Plain", has no
  // entry.
  ASSERT_NE(WINLAYER_GetRecentPrefixRemoval("Save & Quit"), nullptr);
  EXPECT_STREQ(WINLAYER_GetRecentPrefixRemoval("Save & Quit"), "Save && &Quit&");
  EXPECT_EQ(WINLAYER_GetRecentPrefixRemoval("Plain"), nullptr);
  // A label of 1024 characters comes back untouched, although each pair of markers in it would
  // otherwise shrink to one.
  const std::string tooLong(1024, '&');
  EXPECT_EQ(WINLAYER_Internal_FilterPrefix(tooLong.c_str()), tooLong);
  // Starting a new set of controls forgets the remembered labels.
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  EXPECT_EQ(WINLAYER_GetRecentPrefixRemoval("Save & Quit"), nullptr);
}

TEST(ComboEntries, InsertFindSelectAndCutTexts) {
  WinLayerComboModel sorted(true);
  sorted.Insert(WinLayerComboModel::kAppend, "a");
  sorted.Insert(WinLayerComboModel::kAppend, "c");
  // A sorted model ignores the append position and files "b" between "a" and "c", returning the
  // index it got.
  EXPECT_EQ(sorted.Insert(WinLayerComboModel::kAppend, "b"), 1);
  EXPECT_EQ(*sorted.Item(2), "c");

  WinLayerComboModel m;
  EXPECT_EQ(m.Insert(7, "Clean"), 0);  // clamped
  // Position -3 is clamped to the front and is not taken for the append value, so "Amp" goes
  // before "Clean".
  EXPECT_EQ(m.Insert(-3, "Amp"), 0);
  m.Insert(WinLayerComboModel::kAppend, "Crunch");
  // The entries are now Amp, Clean, Crunch, so the data 99 belongs to "Crunch" and must follow it
  // to index 3 after the insertion at the front.
  m.SetData(2, 99);
  m.Select(1);
  m.SetIgnoredSelection(1);
  m.Insert(0, "Bass");  // the selection and the control's own index move along
  EXPECT_EQ(m.Selected(), 2);
  EXPECT_EQ(m.IgnoredSelection(), 2);
  EXPECT_EQ(m.Data(3), 99);
  EXPECT_EQ(m.Data(0), 0);
  // Without the exact flag the text is a prefix and case does not matter. The search begins after
  // the given index, so -1 covers the whole list and 2 skips "Clean".
  EXPECT_EQ(m.Find(-1, "cl", false), 2);
  EXPECT_EQ(m.Find(2, "c", false), 3);
  EXPECT_EQ(m.Find(-1, "CRUNCH", true), 3);
  EXPECT_EQ(m.Find(-1, "Cr", true), -1);
  EXPECT_EQ(m.Find(-1, nullptr, false), -1);
  // Without a buffer the call answers how much room to provide: the 4 bytes of "Bass" plus 64
  // spare. An index outside the list gives -1.
  EXPECT_EQ(m.GetText(0, nullptr, 0), 4 + 64);
  EXPECT_EQ(m.GetText(9, nullptr, 0), -1);
  EXPECT_TRUE(m.Delete(2));  // the selected entry
  EXPECT_EQ(m.Selected(), -1);
  EXPECT_EQ(m.IgnoredSelection(), -1);
  // Three entries are left after the deletion, so index 3 is one past the end.
  EXPECT_FALSE(m.Delete(3));

  m.Insert(0, "Caf\xc3\xa9");  // "Café": five bytes
  char buf[5];
  // Four bytes fit beside the terminator, but the fourth is the first half of the two-byte last
  // letter, so the copy stops after three.
  EXPECT_EQ(m.GetText(0, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "Caf");  // never half a character
  m.Empty();
  EXPECT_EQ(m.Count(), 0);
}

TEST(ProgressRanges, RangePositionAndAdvance) {
  WinLayerProgressModel p;
  // The range packs the minimum into the low 16 bits and the maximum into the high 16 bits.
  p.OnMessage(1025, 0, 100 << 16);
  EXPECT_EQ(p.minimum, 0);
  EXPECT_EQ(p.maximum, 100);
  p.OnMessage(1025, 0, (200 << 16) | 50);
  EXPECT_EQ(p.minimum, 50);
  EXPECT_EQ(p.maximum, 200);
  p.OnMessage(1026, 80, 0);
  // (80 - 50) / (200 - 50) = 0.2: the fraction counts from the minimum, not from zero.
  EXPECT_DOUBLE_EQ(p.Fraction(), 0.2);
  p.OnMessage(1027, 40, 0);
  EXPECT_DOUBLE_EQ(p.value, 120);
  p.OnMessage(1027, 500, 0);
  // 120 + 500 lies far past the maximum of 200, so the bar shows full and not more.
  EXPECT_DOUBLE_EQ(p.Fraction(), 1.0);
  p.OnMessage(1025, 0, 0);  // an empty range shows nothing
  EXPECT_DOUBLE_EQ(p.Fraction(), 0.0);
}

TEST(TabRects, AdjustingToTheDisplayAreaAndBackRestoresTheRectangle) {
  RECT r{10, 20, 200, 150};
  // The display area is 7 smaller on the left and right, 26 at the top and 3 at the bottom.
  // Passing true adds the same amounts back.
  WINLAYER_Internal_AdjustTabRect(false, &r);
  EXPECT_EQ(r.left, 17);
  EXPECT_EQ(r.top, 46);
  EXPECT_EQ(r.right, 193);
  EXPECT_EQ(r.bottom, 147);
  WINLAYER_Internal_AdjustTabRect(true, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
}

// A control whose text is a plain string.
class TextControl : public WinLayerControl {
 public:
  std::string text;
  const char* ClassName(const WinLayerWindow&) const override { return "Edit"; }
  bool GetText(const WinLayerWindow&, std::string* out) const override {
    *out = text;
    return true;
  }
  bool SetText(WinLayerWindow&, const char* t) override {
    text = t;
    return true;
  }
};

TEST_F(Layout, DialogItemsReadTheirTextsAndNumbersThroughTheControl) {
  auto c = std::make_shared<WinLayerWindow>();
  c->control = std::make_unique<TextControl>();
  // The tag is the number by which the dialog functions look the item up. They search below the
  // owner, so the item must also be in its list of children.
  c->tag = 7;
  c->parent = owner_;
  const HWND item = WINLAYER_Windows().Add(c);
  WINLAYER_Windows().Find(owner_)->children.push_back(item);

  char cls[8];
  EXPECT_EQ(GetClassName(item, cls, sizeof cls), 4);
  EXPECT_STREQ(cls, "Edit");
  SetWindowLong(item, GWL_STYLE, 0x2000801);
  EXPECT_EQ(GetWindowLong(item, GWL_STYLE), 0x801);  // the visible flag is never stored

  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    int value;
  };
  const Case cases[] = {
      {"  0", TRUE, TRUE, 0},  {"\t 42 volts", FALSE, TRUE, 42}, {"abc", TRUE, FALSE, 0},
      {"-5", FALSE, FALSE, 0}, {"-5", TRUE, TRUE, -5},           {" -0", TRUE, FALSE, 0},
      {"", TRUE, FALSE, 0},
  };
  // Each row goes through the control's text. Leading blanks are skipped and digits are read up to
  // the first other character, so "42 volts" gives 42. A minus sign fails for an unsigned read,
  // and also before a zero.
  for (const Case& t : cases) {
    SetDlgItemText(owner_, 7, t.text);
    // Starts as neither TRUE nor FALSE, so a call that leaves it unwritten fails the check.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(owner_, 7, &ok, t.isSigned), t.value) << t.text;
    EXPECT_EQ(ok, t.ok) << t.text;
  }
  // Written as unsigned, -1 turns into the largest 32-bit value, which has 10 digits.
  SetDlgItemInt(owner_, 7, -1, FALSE);
  char buf[16];
  EXPECT_TRUE(GetDlgItemText(owner_, 7, buf, sizeof buf));
  EXPECT_STREQ(buf, "4294967295");
  EXPECT_EQ(GetWindowTextLength(item), 10);
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(owner_, 99, &ok, TRUE), 0);  // no such item
  EXPECT_FALSE(ok);
  // The fixture removes only the owner, so the item must leave the shared table here.
  WINLAYER_Windows().Remove(item);
}

// The kind is a copied string, but args.text is still the caller's pointer, so the template
// strings must outlive the checks.
struct MadeKind {
  std::string kind;
  WinLayerMakeArgs args;
};
std::vector<MadeKind> g_kinds;
const char* const kFakeKinds[] = {"__WINLAYER_BUTTON", "__WINLAYER_EDIT",  "__WINLAYER_LABEL",
                                  "__WINLAYER_COMBO",  "__WINLAYER_GROUP", "Button",
                                  "SysListView32_LB",  "msctls_progress32"};

HWND RecordKind(const WinLayerMakeArgs& a) {
  g_kinds.push_back({a.className, a});
  // Returns a made-up handle that is not null and differs for each call: 0x7001, then 0x7002. It
  // must not be used as a window.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7000 + g_kinds.size()));
}

TEST_F(Layout, ControlListsAndClassNamesReachTheirMakers) {
  for (const char* kind : kFakeKinds) WINLAYER_Internal_RegisterClassMaker(kind, RecordKind);
  g_kinds.clear();
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  // Rows starting with a __WINLAYER_ name hold class, flag, text, id, rectangle and style. The
  // others hold text, id, class, style, rectangle and extended style.
  const WINLAYER_DialogItemTemplate list[] = {
      {"__WINLAYER_BUTTON", 1, "OK", 1, 1, 2, 3, 4, 0x80},
      {"__WINLAYER_EDIT", 0, nullptr, 2, 0, 0, 10, 10, 0x800},
      {"__WINLAYER_COMBO", 0, nullptr, 3, 0, 0, 10, 10, 3},
      {"__WINLAYER_LISTBOX", 0, nullptr, 4, 0, 0, 10, 10, 0x10},
      {"__WINLAYER_GROUP", 0, "Tone", 5, 0, 0, 10, 10, 0x300},
      {"__WINLAYER_CHECKBOX", 0, "Loop", 6, 0, 0, 10, 10, 0},
      {"__WINLAYER_LABEL", -1, "Gain", 7, 0, 0, 10, 10, 0x100},
      {"__WINLAYER_ICON", 0, "x", 8, 0, 0, 10, 10, 0},
      {"Level", 9, "MSCTLS_PROGRESS32", 0x10, 0, 0, 10, 10, 0},
      {"nothing", 10, "", 0, 0, 0, 10, 10, 0},
      {"Save", 11, "Button", 0x10000000, 0, 0, 10, 10, 0},
      {"Frame", 12, "Button", 0x20000000 | 0x300, 0, 0, 10, 10, 0},
      {"Push", 13, "Button", 0x08000000 | 0x80, 0, 0, 10, 10, 0},
  };
  WINLAYER_GenerateDialogFromList(list, 13);
  // Thirteen rows lead to eleven calls, because the icon row and the row with an empty class make
  // nothing. The upper-case progress name shows that the lookup ignores case but passes the
  // spelling on unchanged.
  const char* expected[] = {"__WINLAYER_BUTTON", "__WINLAYER_EDIT",   "__WINLAYER_COMBO",
                            "SysListView32_LB",  "__WINLAYER_GROUP",  "Button",
                            "__WINLAYER_LABEL",  "MSCTLS_PROGRESS32", "__WINLAYER_BUTTON",
                            "__WINLAYER_GROUP",  "__WINLAYER_BUTTON"};
  // Stops here when the counts differ, because the lines below index both lists.
  ASSERT_EQ(g_kinds.size(), std::size(expected));
  for (size_t i = 0; i < g_kinds.size(); ++i) EXPECT_EQ(g_kinds[i].kind, expected[i]) << i;
  EXPECT_EQ(g_kinds[0].args.flag, 1);
  EXPECT_EQ(g_kinds[0].args.id, 1);
  EXPECT_EQ(g_kinds[0].args.style, 0x80);
  EXPECT_EQ(g_kinds[0].args.owner, owner_);
  EXPECT_EQ(g_kinds[3].args.id, 4);
  // The check box has no maker of its own: it goes to "Button" with style 3 put in.
  EXPECT_EQ(g_kinds[5].args.style, 3);
  EXPECT_EQ(g_kinds[6].args.flag, -1);
  EXPECT_EQ(g_kinds[7].args.id, 9);
  EXPECT_STREQ(g_kinds[7].args.text, "Level");
  EXPECT_EQ(g_kinds[8].args.flag, 1);  // default push button
  EXPECT_EQ(g_kinds[8].args.style, 0);
  // The high bits only choose among the button kinds and are taken out before the maker sees the
  // style: 0x20000000 | 0x300 arrives as 0x300.
  EXPECT_EQ(g_kinds[9].args.style, 0x300);
  EXPECT_EQ(g_kinds[10].args.flag, 0);
  EXPECT_EQ(g_kinds[10].args.style, 0x80);
  EXPECT_EQ(WINLAYER_MakeControl("x", 1, "NoSuchClass", 0, 0, 0, 1, 1, 0), nullptr);
  // The registrations outlive the test, so they are withdrawn by registering null. The next line
  // shows that a kind without a maker gives a null handle.
  for (const char* kind : kFakeKinds) WINLAYER_Internal_RegisterClassMaker(kind, nullptr);
  EXPECT_EQ(WINLAYER_MakeEditField(1, 0, 0, 10, 10, 0), nullptr);
}

}  // namespace
