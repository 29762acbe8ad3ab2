// The colour pass's questions to the dialog procedure and the colour state of text fields and
// labels; no display.

#include <gtest/gtest.h>

#include <vector>

#include "windowing/controls/winlayer_ctlcolor.h"
#include "windowing/drawing/winlayer_gdi.h"

namespace {

// One question as the procedure received it. The context is only valid during the call, so just
// the fact that it worked is kept.
struct Asked {
  HWND view;
  UINT msg;
  LPARAM control;
  bool hadContext;
};
// Shared by the free function below and the tests; it has to be cleared before each case or the
// counts add up.
std::vector<Asked> g_asked;
COLORREF g_buttonColour = 0xFFFFFFFF;  // 0xFFFFFFFF: the procedure sets none
COLORREF g_staticColour = 0xFFFFFFFF;
COLORREF g_editColour = 0xFFFFFFFF;

// Records the question, then answers with the global colour for that kind. A context counts as
// usable when GetTextColor does not give its failure answer, 0xFFFFFFFF.
LRESULT Proc(HWND view, UINT msg, WPARAM wp, LPARAM lp) {
  HDC dc = reinterpret_cast<HDC>(wp);
  g_asked.push_back({view, msg, lp, GetTextColor(dc) != 0xFFFFFFFFu});
  const COLORREF c = msg == WM_CTLCOLORBTN      ? g_buttonColour
                     : msg == WM_CTLCOLORSTATIC ? g_staticColour
                                                : g_editColour;
  // Leaving the context untouched is how a procedure says that it has no colour, and the pass has
  // to notice that.
  if (c != 0xFFFFFFFF) SetTextColor(dc, c);
  return 0;
}

// Makes a handle out of a plain number. The tests only compare these values; no window stands
// behind them.
HWND H(uintptr_t v) {
  return reinterpret_cast<HWND>(v);
}

TEST(CtlColorPass, EachKindIsAskedOnceWithTheFirstControl) {
  struct Case {
    COLORREF button, statics, edit;
    bool useDefaults;
    std::optional<WinLayerTextColor> wantButton, wantStatic, wantEdit;
  };
  // The second case sets black for static texts: colour 0 is a real answer and must not be taken
  // for none. The third sets nothing but allows defaults, so each kind gets the system colour
  // instead of no value.
  const Case cases[] = {
      {0x102030, 0x405060, 0x708090, false, WinLayerTextColor{false, 0x102030},
       WinLayerTextColor{false, 0x405060}, WinLayerTextColor{false, 0x708090}},
      {0xFFFFFFFF, 0x000000, 0xFFFFFFFF, false, std::nullopt, WinLayerTextColor{false, 0},
       std::nullopt},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true, WinLayerTextColor{true, 0},
       WinLayerTextColor{true, 0}, WinLayerTextColor{true, 0}},
  };
  // ASSERT leaves only this lambda, and a pair of empty values stops at the return before either
  // is dereferenced.
  auto expectColour = [](const std::optional<WinLayerTextColor>& got,
                         const std::optional<WinLayerTextColor>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) return;
    EXPECT_EQ(got->system, want->system);
    EXPECT_EQ(got->color, want->color);
  };
  for (const Case& c : cases) {
    g_asked.clear();
    g_buttonColour = c.button;
    g_staticColour = c.statics;
    g_editColour = c.edit;
    WinLayerCtlColorPass pass(H(0x100), Proc, c.useDefaults);
    // The second round uses other handles, such as 0x201 after 0x200. It must get the same answers
    // from the pass's memory, so the log still holds three questions, each naming the first
    // round's control.
    for (int round = 0; round < 2; ++round) {
      expectColour(pass.ForButton(H(0x200 + round)), c.wantButton);
      expectColour(pass.ForStatic(H(0x300 + round)), c.wantStatic);
      expectColour(pass.ForEdit(H(0x400 + round)), c.wantEdit);
    }
    // A failed question is not asked again either.
    ASSERT_EQ(g_asked.size(), 3u);
    EXPECT_EQ(g_asked[0].view, H(0x100));
    EXPECT_EQ(g_asked[0].msg, static_cast<UINT>(WM_CTLCOLORBTN));
    EXPECT_EQ(g_asked[0].control, 0x200);
    EXPECT_TRUE(g_asked[0].hadContext);
    EXPECT_EQ(g_asked[1].msg, static_cast<UINT>(WM_CTLCOLORSTATIC));
    EXPECT_EQ(g_asked[1].control, 0x300);
    EXPECT_EQ(g_asked[2].msg, static_cast<UINT>(WM_CTLCOLOREDIT));
    EXPECT_EQ(g_asked[2].control, 0x400);
  }
}

// Defaults are allowed here, yet without a procedure there is no system colour either.
TEST(CtlColorPass, WithoutAProcedureNothingIsAsked) {
  WinLayerCtlColorPass pass(H(0x100), nullptr, true);
  EXPECT_FALSE(pass.ForButton(H(0x200)).has_value());
  EXPECT_FALSE(pass.ForStatic(H(0x300)).has_value());
  EXPECT_FALSE(pass.ForEdit(H(0x400)).has_value());
}

TEST(TextFieldColors, SetUpGivesTheBackgroundByKindLookAndTheWindowBackgroundFlag) {
  using B = WinLayerFieldBackground;
  struct Case {
    bool editable, bare, darkPossible;
    int windowBackground, darkMode;
    B want;
    bool wantsAlpha;
  };
  const Case cases[] = {
      // Editable: where a dark look is possible the look decides, else only the flag.
      {true, false, true, 0, 1, B::Window, false},
      {true, false, true, 0, 0, B::Text, false},
      {true, false, false, 0, 1, B::Keep, false},
      {true, false, false, 1, 0, B::Text, false},
      // A label keeps its (absent) background and has its alpha follow the enabled state.
      {false, true, true, 1, 1, B::Keep, true},
      {false, true, false, 0, 0, B::Keep, true},
      // Other read-only fields: the window's background only with the flag.
      {false, false, false, 0, 0, B::Keep, false},
      {false, false, true, 1, 1, B::Window, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "editable " << c.editable << " bare " << c.bare << " dark " << c.darkPossible
                 << " flag " << c.windowBackground << " mode " << c.darkMode);
    // InitColors reads this global, so it has to be set before the call.
    g_winlayer_osx_readonlytext_wndbg = c.windowBackground;
    WinLayerTextFieldColors f;
    f.editable = c.editable;
    f.bare = c.bare;
    EXPECT_EQ(f.InitColors(c.darkMode, c.darkPossible), c.want);
    EXPECT_EQ(f.m_need_alphachg, c.wantsAlpha);
    // The look is remembered whatever background was chosen, because LookChanged compares against
    // it later.
    EXPECT_EQ(f.m_last_dark_mode, c.darkMode == 1);
  }
  // The flag is global to the process; later tests expect it off.
  g_winlayer_osx_readonlytext_wndbg = 0;
}

TEST(TextFieldColors, ALookChangeResetsOnlyFieldsTheApplicationLeftAlone) {
  WinLayerTextFieldColors f;
  f.editable = true;
  // Sets the remembered look to light, so a light look is no change below and a dark one is.
  f.InitColors(0, true);
  EXPECT_FALSE(f.LookChanged(true, false));
  EXPECT_TRUE(f.LookChanged(true, true));
  EXPECT_FALSE(f.LookChanged(false, true));  // no dark look for the application: never
  // Stands for a colour given by the application; from here a look change must leave the field
  // alone.
  f.m_ctlcolor_set = true;
  EXPECT_FALSE(f.LookChanged(true, true));
  // Keeping the look (-1) keeps the mark; a new look clears it.
  EXPECT_EQ(f.InitColors(-1, true), WinLayerFieldBackground::Text);
  EXPECT_TRUE(f.m_ctlcolor_set);
  EXPECT_EQ(f.InitColors(1, true), WinLayerFieldBackground::Window);
  EXPECT_FALSE(f.m_ctlcolor_set);
  // The last set-up already recorded the dark look, so dark is no longer a change even though the
  // mark is gone.
  EXPECT_FALSE(f.LookChanged(true, true));
}

TEST(TextFieldColors, ALabelsAlphaIsDueOnceAfterEachSetUp) {
  WinLayerTextFieldColors f;
  f.bare = true;
  EXPECT_FALSE(f.TakeAlpha(true).has_value());
  f.InitColors(0, false);
  EXPECT_EQ(f.TakeAlpha(false), 0.5);
  EXPECT_FALSE(f.TakeAlpha(false).has_value());
  f.InitColors(-1, false);
  EXPECT_EQ(f.TakeAlpha(true), 1.0);
}

}  // namespace
