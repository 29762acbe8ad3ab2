// Text drawing and measuring over memory contexts, with one font file added for the process
// and no other font visible; no display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/TestFolder.h"
#include "windowing/drawing/winlayer_gdi.h"

namespace {

// Fontconfig sees no system font: only what the test adds.
class OnlyAddedFonts : public ::testing::Environment {
 public:
  // Fontconfig reads FONTCONFIG_FILE when it first sets itself up, so the variable is set before
  // the first font call. The configuration names a cache folder but no font folder.
  void SetUp() override {
    const std::string conf = mFolder.Write(
        "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + mFolder.path().string() +
                          "/cache</cachedir></fontconfig>\n");
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    ASSERT_EQ(AddFontResourceEx(WINLAYER_TEST_FONT, FR_PRIVATE, nullptr), 1);
  }

 private:
  testsupport::TempFolder mFolder;
};
// This runs during static initialisation, ahead of RUN_ALL_TESTS, and googletest takes ownership
// of the object, so nothing here deletes it.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new OnlyAddedFonts);

// A memory context painted white at the start, so that Ink can find what a test drew by looking
// for other colours. The tests declare their Font first, so it outlives the context it is selected
// into.
struct Mem {
  Mem(int w, int h) : w(w), h(h), dc(WINLAYER_CreateMemContext(nullptr, w, h)) {
    for (int i = 0; i < w * h; ++i) px()[i] = 0xFFFFFF;
  }
  ~Mem() { WINLAYER_DeleteGfxContext(dc); }
  uint32_t* px() const { return static_cast<uint32_t*>(WINLAYER_GetCtxFrameBuffer(dc)); }
  // Rows lie w pixels apart without padding, and x and y must be inside the bitmap.
  uint32_t at(int x, int y) const { return px()[y * w + x]; }
  // The box of pixels that are not white.
  RECT Ink() const {
    // Starts inside out so that the first coloured pixel sets all four sides; right and bottom are
    // exclusive. One pixel at (3, 4) gives {3, 4, 4, 5}, and an untouched 60 by 30 bitmap gives
    // {60, 30, -1, -1}.
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y) != 0xFFFFFFu) {
          r.left = std::min(r.left, x);
          r.top = std::min(r.top, y);
          r.right = std::max(r.right, x + 1);
          r.bottom = std::max(r.bottom, y + 1);
        }
    return r;
  }
  int w, h;
  HDC dc;
};

// A 20-unit font: the added face's "OS/2" table gives its ascent and descent.
struct Font {
  // The negative height sets the em size, not the whole cell, to 20 units.
  Font() : f(CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans")) {}
  ~Font() { DeleteObject(f); }
  HFONT f;
};

// Measures without drawing. The rectangle starts empty at (5, 7) and the size is its growth from
// that corner, so a call that stored a bare width in right would come out 5 too narrow.
SIZE Measure(HDC dc, const char* text, int flags = 0, int len = -1) {
  RECT r{5, 7, 5, 7};
  const int height = WINLAYER_DrawText(dc, text, len, &r, flags | DT_CALCRECT);
  EXPECT_EQ(height, r.bottom - r.top);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(GdiText, MetricsComeFromTheFontTables) {
  EXPECT_EQ(AddFontResourceEx("/nonexistent/font.ttf", 0, nullptr), 0);
  Font font;
  Mem m(4, 4);
  SelectObject(m.dc, font.f);
  TEXTMETRIC tm{};
  ASSERT_EQ(GetTextMetrics(m.dc, &tm), TRUE);
  // usWinAscent 1901, usWinDescent 483, 2048 units per em, at 20 units.
  EXPECT_EQ(tm.tmAscent, 18);
  // 1901 * 20 / 2048 = 18.56 is cut to 18 and (1901 + 483) * 20 / 2048 = 23.28 to 23, which leaves
  // 5 for the descent and, less the em size of 20, 3 for the leading.
  EXPECT_EQ(tm.tmHeight, 23);
  EXPECT_EQ(tm.tmDescent, 5);
  EXPECT_EQ(tm.tmInternalLeading, 3);
  EXPECT_EQ(tm.tmAveCharWidth, 15);
  char face[64];
  EXPECT_EQ(GetTextFace(m.dc, sizeof face, face), 11);
  EXPECT_STREQ(face, "DejaVu Sans");
  // The size includes the terminator: 4 bytes leave room for three characters, and the result
  // counts only those.
  EXPECT_EQ(GetTextFace(m.dc, 4, face), 3);
  EXPECT_STREQ(face, "Dej");

  // A positive height asks for the cell: ascent plus descent come to about 20.
  HFONT cell = CreateFont(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  SelectObject(m.dc, cell);
  ASSERT_EQ(GetTextMetrics(m.dc, &tm), TRUE);
  EXPECT_EQ(tm.tmHeight, 20);
  DeleteObject(cell);
}

TEST(GdiText, MeasuringFollowsTheFlags) {
  Font font;
  HDC bare = WINLAYER_GDP_CTX_NEW();  // no drawing target: only measuring works
  SelectObject(bare, font.f);
  const SIZE word = Measure(bare, "Word");
  EXPECT_GT(word.cx, 30);
  EXPECT_EQ(word.cy, 23);
  // A single ampersand is a mark without width, a doubled one counts as one ampersand, and
  // DT_NOPREFIX makes it an ordinary character.
  EXPECT_EQ(Measure(bare, "&Word").cx, word.cx);
  EXPECT_EQ(Measure(bare, "W&&ord").cx, Measure(bare, "W&ord", DT_NOPREFIX).cx);
  EXPECT_GT(Measure(bare, "&Word", DT_NOPREFIX).cx, word.cx);
  EXPECT_EQ(Measure(bare, "Word&").cx, word.cx);
  EXPECT_EQ(Measure(bare, "Wo\r\nrd", DT_SINGLELINE).cx, Measure(bare, "Wo rd").cx);
  EXPECT_EQ(Measure(bare, "Word\r", DT_SINGLELINE).cx, word.cx);
  // The width is that of the widest line and the height is the sum, 2 * 23.
  const SIZE two = Measure(bare, "Wo\nWord");
  EXPECT_EQ(two.cx, word.cx);
  EXPECT_EQ(two.cy, 46);
  EXPECT_EQ(Measure(bare, "WordWord", 0, 4).cx, word.cx);
  RECT r{0, 0, 0, 0};
  // Text with nothing to show has height 0, not one line's 23: empty, a lone mark, or bytes that
  // are not UTF-8.
  EXPECT_EQ(WINLAYER_DrawText(bare, "", -1, &r, DT_CALCRECT), 0);
  EXPECT_EQ(WINLAYER_DrawText(bare, "&", -1, &r, DT_CALCRECT), 0);
  EXPECT_EQ(WINLAYER_DrawText(bare, "\xff\xfe", -1, &r, DT_CALCRECT), 0);
  EXPECT_EQ(WINLAYER_DrawText(bare, "Word", -1, &r, 0), 0);  // nothing to draw on
  WINLAYER_DeleteGfxContext(bare);
}

TEST(GdiText, OverlongTextIsCutOnAWholeCharacter) {
  Font font;
  HDC bare = WINLAYER_GDP_CTX_NEW();
  SelectObject(bare, font.f);
  const std::string as(4094, 'a');
  const SIZE plain = Measure(bare, as.c_str());
  // The two-byte character would end one byte past the buffer: it is left out whole.
  EXPECT_EQ(Measure(bare, (as + "\xc3\xa9").c_str()).cx, plain.cx);
  // 4095 bytes still fit, so this is wider; in the next check b would be byte 4096 and is dropped.
  EXPECT_GT(Measure(bare, (as + "a").c_str()).cx, plain.cx);
  EXPECT_EQ(Measure(bare, (as + "ab").c_str()).cx, Measure(bare, (as + "a").c_str()).cx);
  WINLAYER_DeleteGfxContext(bare);
}

TEST(GdiText, PlacementByFlags) {
  Font font;
  const char* text = "Hi";
  int width = 0;
  RECT reference{};
  {
    Mem m(120, 60);
    SelectObject(m.dc, font.f);
    width = Measure(m.dc, text).cx;
    RECT r{10, 5, 110, 55};
    EXPECT_EQ(WINLAYER_DrawText(m.dc, text, -1, &r, 0), 23);
    // Ink need not start exactly at the layout edge, so the cases below measure their shift from
    // this drawing without flags.
    reference = m.Ink();
    ASSERT_GE(reference.left, 10);
    ASSERT_LE(reference.right, 10 + width + 1);
    ASSERT_GE(reference.top, 5);
    ASSERT_LE(reference.bottom, 5 + 23);
  }
  const struct {
    int flags;
    // Expected shift inside the 100 by 50 rectangle: DT_VCENTER gives 25 - 11 = 14 and DT_BOTTOM
    // gives 27, both without needing DT_SINGLELINE.
    int dx, dy;
  } cases[] = {
      {DT_SINGLELINE | DT_CENTER, 50 - width / 2, 0},
      {DT_SINGLELINE | DT_RIGHT, 100 - width, 0},
      {DT_CENTER, 0, 0},  // one line without DT_SINGLELINE stays at the left edge
      {DT_RIGHT, 0, 0},
      {DT_VCENTER, 0, 25 - 23 / 2},
      {DT_BOTTOM, 0, 50 - 23},
      {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 100 - width, 50 - 23},
  };
  for (const auto& c : cases) {
    Mem m(120, 60);
    SelectObject(m.dc, font.f);
    RECT r{10, 5, 110, 55};
    WINLAYER_DrawText(m.dc, text, -1, &r, c.flags);
    const RECT ink = m.Ink();
    EXPECT_EQ(ink.left - reference.left, c.dx) << c.flags;
    EXPECT_EQ(ink.top - reference.top, c.dy) << c.flags;
  }
}

TEST(GdiText, LinesCentreOneByOne) {
  Font font;
  Mem m(120, 80);
  SelectObject(m.dc, font.f);
  RECT r{0, 0, 120, 80};
  EXPECT_EQ(WINLAYER_DrawText(m.dc, "i\nWWWW", -1, &r, DT_CENTER | DT_VCENTER), 46);
  // The block is centred as a whole: it starts 40 - 46 / 2 = 17 units down.
  const RECT ink = m.Ink();
  EXPECT_GE(ink.top, 17);
  EXPECT_LE(ink.bottom, 17 + 46);
  RECT line1{120, 0, 0, 0}, line2{120, 0, 0, 0};
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      if (m.at(x, y) == 0xFFFFFFu) continue;
      // The second line starts at 17 + 23 = 40, so rows 0 to 39 belong to the first.
      RECT& l = y < 17 + 23 ? line1 : line2;
      l.left = std::min<int32_t>(l.left, x);
      l.right = std::max<int32_t>(l.right, x + 1);
    }
  EXPECT_NEAR((line1.left + line1.right) / 2.0, 60, 2);
  EXPECT_NEAR((line2.left + line2.right) / 2.0, 60, 2);
  EXPECT_GT(line2.right - line2.left, 3 * (line1.right - line1.left));
}

TEST(GdiText, ColourBackgroundAndClip) {
  Font font;
  {
    Mem m(60, 30);
    SelectObject(m.dc, font.f);
    SetTextColor(m.dc, 0xCC0000);
    RECT r{0, 0, 60, 30};
    WINLAYER_DrawText(m.dc, "HH", -1, &r, 0);
    // Smoothed edges blend with the white, so one pixel in the full text colour is enough; the top
    // byte must stay 0 in all of them.
    bool solid = false;
    for (int i = 0; i < 60 * 30; ++i) {
      solid = solid || m.px()[i] == 0xCC0000u;
      EXPECT_EQ(m.px()[i] >> 24, 0u);
    }
    EXPECT_TRUE(solid);
  }
  {
    Mem m(60, 30);
    SelectObject(m.dc, font.f);
    SetBkColor(m.dc, 0x00FF00);
    SetBkMode(m.dc, OPAQUE);
    RECT r{2, 3, 60, 30};
    // Spaces leave no ink of their own and measuring draws nothing, so the box found below is the
    // background fill alone.
    const int w = Measure(m.dc, "   ").cx;
    WINLAYER_DrawText(m.dc, "   ", -1, &r, 0);
    const RECT ink = m.Ink();
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 3);
    EXPECT_NEAR(ink.right, 2 + w, 1);
    EXPECT_EQ(ink.bottom, 3 + 23);
    EXPECT_EQ(m.at(3, 4), 0x00FF00u);
  }
  for (int flags : {0, static_cast<int>(DT_NOCLIP)}) {
    Mem m(100, 30);
    SelectObject(m.dc, font.f);
    // Four capitals are far wider than 12 units, so ink beyond that column appears only when
    // clipping is off.
    RECT r{0, 0, 12, 30};
    WINLAYER_DrawText(m.dc, "WWWW", -1, &r, flags);
    EXPECT_EQ(m.Ink().right > 12, flags == DT_NOCLIP) << flags;
  }
}

}  // namespace

TEST(GdiText, GlyphIndicesOnlyWhenTheFontHasEveryCharacter) {
  Font font;
  Mem m(4, 4);
  // The sevens show which entries a call has written.
  uint16_t out[3] = {7, 7, 7};
  const wchar_t ab[] = L"AB";
  // No font record selected: the default font does not count.
  EXPECT_EQ(GetGlyphIndicesW(m.dc, ab, 2, out, GGI_MARK_NONEXISTING_GLYPHS), 0);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(out[1], 0xFFFF);
  EXPECT_EQ(out[2], 7);  // only count entries are written

  SelectObject(m.dc, font.f);
  ASSERT_EQ(GetGlyphIndicesW(m.dc, ab, 2, out, 0), 2);
  EXPECT_NE(out[0], 0);
  EXPECT_NE(out[0], 0xFFFF);
  EXPECT_EQ(out[1], out[0] + 1);  // the face keeps Latin capitals in order

  // A private-use character the face lacks spoils the whole answer.
  const wchar_t mixed[] = {L'A', static_cast<wchar_t>(0x10FFFD), L'B'};
  // The flags choose the filler for a failed answer, 0 here and 0xFFFF with the marking flag, and
  // it also replaces the indices of A and B, which the face does have.
  EXPECT_EQ(GetGlyphIndicesW(m.dc, mixed, 3, out, 0), 0);
  for (uint16_t g : out) EXPECT_EQ(g, 0);
  EXPECT_EQ(GetGlyphIndicesW(m.dc, mixed, 3, out, GGI_MARK_NONEXISTING_GLYPHS), 0);
  for (uint16_t g : out) EXPECT_EQ(g, 0xFFFF);

  EXPECT_EQ(GetGlyphIndicesW(nullptr, ab, 2, out, 0), 0);
  EXPECT_EQ(GetGlyphIndicesW(m.dc, nullptr, 2, out, 0), 0);
  EXPECT_EQ(GetGlyphIndicesW(m.dc, ab, 0, out, 0), 0);
}
