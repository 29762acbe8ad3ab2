// The colour pass's questions to the dialog procedure; no display.

#include <gtest/gtest.h>

#include <vector>

#include "windowing/winlayer_ctlcolor.h"
#include "windowing/winlayer_gdi.h"

namespace {

// One question as the procedure received it; hadContext tells whether its device context was
// usable during the call.
struct Asked {
  HWND view;
  UINT msg;
  LPARAM control;
  bool hadContext;
};
std::vector<Asked> g_asked;
COLORREF g_buttonColour = 0xFFFFFFFF;  // 0xFFFFFFFF: the procedure sets none
COLORREF g_staticColour = 0xFFFFFFFF;

// Logs the question and answers through the device context: the pass takes the colour set there,
// even though the result is 0. GetTextColor gives 0xFFFFFFFF for an invalid context.
LRESULT Proc(HWND view, UINT msg, WPARAM wp, LPARAM lp) {
  HDC dc = reinterpret_cast<HDC>(wp);
  g_asked.push_back({view, msg, lp, GetTextColor(dc) != 0xFFFFFFFFu});
  const COLORREF c = msg == WM_CTLCOLORBTN ? g_buttonColour : g_staticColour;
  if (c != 0xFFFFFFFF) SetTextColor(dc, c);
  return 0;
}

// Turns a number into a handle with no window behind it, enough for a pass that only hands handles
// on.
HWND H(uintptr_t v) {
  return reinterpret_cast<HWND>(v);
}

TEST(CtlColorPass, EachKindIsAskedOnceWithTheFirstControl) {
  struct Case {
    COLORREF button, statics;
    bool useDefaults;
    std::optional<WinLayerTextColor> wantButton, wantStatic;
  };
  // Black is a real answer, distinct from setting no colour. With none set, the defaults decide
  // between a system colour and no value.
  const Case cases[] = {
      {0x102030, 0x405060, false, WinLayerTextColor{false, 0x102030},
       WinLayerTextColor{false, 0x405060}},
      {0xFFFFFFFF, 0x000000, false, std::nullopt, WinLayerTextColor{false, 0}},
      {0xFFFFFFFF, 0xFFFFFFFF, true, WinLayerTextColor{true, 0}, WinLayerTextColor{true, 0}},
  };
  for (const Case& c : cases) {
    g_asked.clear();
    g_buttonColour = c.button;
    g_staticColour = c.statics;
    WinLayerCtlColorPass pass(H(0x100), Proc, c.useDefaults);
    // The second round passes other controls, 0x201 and 0x301, yet must get the first answers
    // without a new question.
    for (int round = 0; round < 2; ++round) {
      const auto b = pass.ForButton(H(0x200 + round));
      const auto s = pass.ForStatic(H(0x300 + round));
      ASSERT_EQ(b.has_value(), c.wantButton.has_value());
      ASSERT_EQ(s.has_value(), c.wantStatic.has_value());
      if (b) {
        EXPECT_EQ(b->system, c.wantButton->system);
        EXPECT_EQ(b->color, c.wantButton->color);
      }
      if (s) {
        EXPECT_EQ(s->system, c.wantStatic->system);
        EXPECT_EQ(s->color, c.wantStatic->color);
      }
    }
    // A failed question is not asked again either.
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].view, H(0x100));
    EXPECT_EQ(g_asked[0].msg, static_cast<UINT>(WM_CTLCOLORBTN));
    EXPECT_EQ(g_asked[0].control, 0x200);
    EXPECT_TRUE(g_asked[0].hadContext);
    EXPECT_EQ(g_asked[1].msg, static_cast<UINT>(WM_CTLCOLORSTATIC));
    EXPECT_EQ(g_asked[1].control, 0x300);
  }
}

TEST(CtlColorPass, WithoutAProcedureNothingIsAsked) {
  // Defaults are switched on here, but without a procedure even they give no colour.
  WinLayerCtlColorPass pass(H(0x100), nullptr, true);
  EXPECT_FALSE(pass.ForButton(H(0x200)).has_value());
  EXPECT_FALSE(pass.ForStatic(H(0x300)).has_value());
}

}  // namespace
