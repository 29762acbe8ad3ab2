// Drawing contexts and objects over memory contexts, compared pixel by pixel; no display.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/drawing/winlayer_gdi_internal.h"
#include "windowing/system/winlayer_misc.h"

namespace {

// A memory context filled with one colour and deleted with the object. Its pixels are 0x00RRGGBB
// words in rows of exactly w, which the indexing here depends on.
struct Mem {
  Mem(int w, int h, COLORREF bg = 0xFFFFFF)
      : w(w), h(h), dc(WINLAYER_CreateMemContext(nullptr, w, h)) {
    for (int i = 0; i < w * h; ++i) px()[i] = bg;
  }
  ~Mem() { WINLAYER_DeleteGfxContext(dc); }
  uint32_t* px() const { return static_cast<uint32_t*>(WINLAYER_GetCtxFrameBuffer(dc)); }
  uint32_t at(int x, int y) const { return px()[y * w + x]; }
  // Drawing must leave the unused top byte of each pixel at zero; blending could easily write an
  // alpha there.
  bool padClear() const {
    for (int i = 0; i < w * h; ++i)
      if (px()[i] >> 24) return false;
    return true;
  }
  int w, h;
  HDC dc;
};

// Within 3 in each channel: antialiased edges round either way.
::testing::AssertionResult Near(uint32_t got, uint32_t want) {
  // Compares the four bytes one by one, the top byte included, so 0x7F passes for 0x80 but a stray
  // alpha does not.
  for (int s = 0; s < 32; s += 8) {
    const int a = static_cast<int>(got >> s & 0xFF), b = static_cast<int>(want >> s & 0xFF);
    if (std::abs(a - b) > 3)
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(GdiContexts, MemoryContextSizesAreChecked) {
  EXPECT_EQ(WINLAYER_CreateMemContext(nullptr, 0, 5), nullptr);
  EXPECT_EQ(WINLAYER_CreateMemContext(nullptr, 5, 0), nullptr);
  EXPECT_EQ(WINLAYER_CreateMemContext(nullptr, -3, 5), nullptr);
  // The byte count of such sizes does not fit an int. With INT_MAX / 2 even a single row of
  // four-byte pixels is too long, so the width needs its own check.
  EXPECT_EQ(WINLAYER_CreateMemContext(nullptr, INT_MAX, INT_MAX), nullptr);
  EXPECT_EQ(WINLAYER_CreateMemContext(nullptr, INT_MAX / 2, 1), nullptr);

  Mem m(3, 2, 0);
  ASSERT_NE(m.dc, nullptr);
  // The frame buffer starts on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.px()) % 64, 0u);
  EXPECT_EQ(GetTextColor(m.dc), 0u);
}

TEST(GdiContexts, TheHighResolutionTestFollowsTheEmbeddersSwitches) {
  Mem m(4, 4);
  struct Case {
    bool disable, force, want;
  };
  // Disabling wins over forcing, and with neither switch a memory context is not high resolution.
  // A null context answers false under each setting.
  for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, true, false},
                        Case{true, false, false}}) {
    g_winlayer_disable_retina = c.disable;
    g_winlayer_force_retina = c.force;
    EXPECT_EQ(WINLAYER_IsRetinaDC(m.dc), c.want) << c.disable << c.force;
    EXPECT_FALSE(WINLAYER_IsRetinaDC(nullptr));
  }
  // The switches are global, so they are put back for the tests that follow.
  g_winlayer_disable_retina = g_winlayer_force_retina = false;
  EXPECT_EQ(WINLAYER_GDI_GetOSXVersion(), WINLAYER_GetOSXVersion());
}

TEST(GdiContexts, ReleasedContextIsRefusedAndRecycled) {
  HDC dc = WINLAYER_CreateMemContext(nullptr, 4, 4);
  SetTextColor(dc, 0x123456);
  EXPECT_EQ(GetTextColor(dc), 0x123456u);
  WINLAYER_DeleteGfxContext(dc);
  // A released record stays in memory marked as unusable, so the stale handle gets the failure
  // answer instead of the old colour.
  EXPECT_EQ(GetTextColor(dc), 0xFFFFFFFFu);
  EXPECT_EQ(WINLAYER_GetCtxFrameBuffer(dc), nullptr);
  // Accepting it would put one record into the pool twice, and two later callers would then share
  // a context.
  WINLAYER_DeleteGfxContext(dc);  // a second release is ignored
  HDC again = WINLAYER_GDP_CTX_NEW();
  EXPECT_EQ(again, dc);
  // A recycled context starts afresh: the colour set before its release is gone.
  EXPECT_EQ(GetTextColor(again), 0u);
  WINLAYER_DeleteGfxContext(again);
  EXPECT_EQ(GetTextColor(nullptr), 0xFFFFFFFFu);
}

TEST(GdiContexts, PoolKeepsAtMostAHundredContexts) {
  std::vector<HDC> made;
  // Making 150 first also drains whatever earlier tests left in the pool, which can be 100 at
  // most, so the releases below start from an empty one.
  for (int i = 0; i < 150; ++i) made.push_back(WINLAYER_GDP_CTX_NEW());
  for (HDC dc : made) WINLAYER_DeleteGfxContext(dc);
  int pooled = 0;
  std::vector<HDC> again;
  for (int i = 0; i < 150; ++i) {
    HDC dc = WINLAYER_GDP_CTX_NEW();
    // Releases run from made[0] up, so the pool keeps made[0] to made[99] and hands them back from
    // the top: i = 0 gives made[99] and i = 99 gives made[0]. Later ones are not counted, as the
    // allocator may happen to reuse an address.
    if (i < 100) pooled += dc == made[99 - i];  // taken back last in, first out
    again.push_back(dc);
  }
  EXPECT_EQ(pooled, 100);
  for (HDC dc : again) WINLAYER_DeleteGfxContext(dc);
}

TEST(GdiObjects, SelectObjectAnswersWhatUndoesIt) {
  Mem m(2, 2);
  HPEN pen = CreatePen(0, 1, 0xFF0000);
  HPEN pen2 = CreatePen(0, 1, 0x00FF00);
  // Small numbers stand for an empty slot: 1 is the pen's. Selecting the marker empties the slot,
  // so a caller can pass back whatever SelectObject returned and restore the earlier state.
  const auto marker = [](uintptr_t v) { return reinterpret_cast<HGDIOBJ>(v); };
  EXPECT_EQ(SelectObject(m.dc, pen), marker(1));
  EXPECT_EQ(SelectObject(m.dc, pen2), pen);
  EXPECT_EQ(SelectObject(m.dc, pen2), pen2);
  EXPECT_EQ(SelectObject(m.dc, marker(1)), pen2);
  EXPECT_EQ(SelectObject(m.dc, marker(1)), marker(1));  // nothing was in the slot
  EXPECT_EQ(SelectObject(m.dc, nullptr), nullptr);
  EXPECT_EQ(SelectObject(m.dc, marker(4)), nullptr);

  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
  // A bitmap cannot be selected into a context; the attempt answers null and leaves the empty pen
  // slot as it was.
  EXPECT_EQ(SelectObject(m.dc, bmp), nullptr);
  EXPECT_EQ(m.dc->pen, nullptr);
  EXPECT_EQ(SelectObject(nullptr, pen), nullptr);
  for (HGDIOBJ o : {pen, pen2, bmp}) DeleteObject(o);
  EXPECT_EQ(SelectObject(m.dc, pen), nullptr);  // a freed record is refused
}

TEST(GdiObjects, ClonesAndStockObjectsOutliveDelete) {
  HBRUSH b = CreateSolidBrush(0x102030);
  // A clone is the same record with one more reference, so it takes two deletes to release it.
  EXPECT_EQ(WINLAYER_CloneGDIObject(b), b);
  DeleteObject(b);
  EXPECT_FALSE(b->pooled);
  DeleteObject(b);
  // The record can still be read after the last delete because it goes to a pool and is not freed;
  // cloning it is refused from then on.
  EXPECT_TRUE(b->pooled);
  EXPECT_EQ(WINLAYER_CloneGDIObject(b), nullptr);

  HGDIOBJ nullPen = GetStockObject(1), nullBrush = GetStockObject(2);
  EXPECT_EQ(nullPen->type, 1u);
  // The width -1 marks the pen that draws nothing. A negative width asked of CreatePen becomes 0
  // instead, so it cannot produce such a pen by accident.
  EXPECT_EQ(nullPen->width, -1);
  EXPECT_EQ(nullBrush->type, 2u);
  EXPECT_EQ(GetStockObject(3), nullptr);
  DeleteObject(nullPen);
  // Deleting a stock object has no effect, since it is shared by its users.
  EXPECT_FALSE(nullPen->pooled);
  HPEN thin = CreatePen(0, -5, 0);
  EXPECT_EQ(thin->width, 0);
  DeleteObject(thin);
}

TEST(GdiObjects, BitmapsTakeOnlyThirtyTwoBitPixels) {
  const uint32_t bits[2] = {0x80FF0000u, 0xFF00FF00u};
  EXPECT_EQ(CreateBitmap(2, 1, 1, 24, bits), nullptr);
  EXPECT_EQ(CreateBitmap(2, 1, 1, 8, bits), nullptr);
  EXPECT_EQ(CreateBitmap(0, 1, 1, 32, bits), nullptr);

  HBITMAP bmp = CreateBitmap(2, 1, 1, 32, bits);
  ASSERT_NE(bmp, nullptr);
  auto* image = static_cast<cairo_surface_t*>(GetNSImageFromHICON(bmp));
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
  // The input has straight alpha: red 0xFF at alpha 0x80 is stored as 0xFF * 0x80 / 0xFF = 0x80.
  // The opaque pixel is unchanged.
  EXPECT_EQ(data[0], 0x80800000u);  // straight alpha made premultiplied
  EXPECT_EQ(data[1], 0xFF00FF00u);

  HBITMAP cleared = CreateBitmap(3, 2, 1, 32, nullptr);
  image = static_cast<cairo_surface_t*>(GetNSImageFromHICON(cleared));
  data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(data[y * cairo_image_surface_get_stride(image) / 4 + x], 0u);

  BITMAP bm;
  EXPECT_EQ(GetObject(cleared, sizeof bm, &bm), 1);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmWidthBytes, 12);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmBits, nullptr);
  int small[3] = {7, 7, 7};
  // Eight bytes have room for two ints, so the answer is cut there and the third int keeps its 7.
  EXPECT_EQ(GetObject(cleared, 8, small), 1);
  EXPECT_EQ(small[2], 7);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(GetObject(brush, sizeof bm, &bm), 0);
  // The struct still held the bitmap's width of 3; an object of the wrong kind clears it as well
  // as answering 0.
  EXPECT_EQ(bm.bmWidth, 0);

  ICONINFO info{FALSE, 0, 0, nullptr, bmp};
  // Only icons can be made this way: with fIcon false the same image is refused.
  EXPECT_EQ(CreateIconIndirect(&info), nullptr);
  info.fIcon = TRUE;
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  DeleteObject(bmp);  // the icon keeps the image alive
  EXPECT_EQ(GetObject(icon, 8, small), 1);
  EXPECT_EQ(small[0], 2);
  for (HGDIOBJ o : {cleared, brush, icon}) DeleteObject(o);
}

TEST(GdiObjects, ImageLists) {
  HIMAGELIST list = ImageList_CreateEx();
  HBITMAP a = CreateBitmap(1, 1, 1, 32, nullptr), b = CreateBitmap(2, 2, 1, 32, nullptr);
  HBRUSH brush = CreateSolidBrush(0);
  // Add answers the new count, one more than the index of the new entry, while ReplaceIcon answers
  // the index itself.
  EXPECT_EQ(ImageList_Add(list, a, nullptr), 1);
  EXPECT_EQ(ImageList_Add(list, b, nullptr), 2);
  EXPECT_EQ(ImageList_Add(list, brush, nullptr), -1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, b), 0);
  // Index 7 is past the end, so the image is appended at index 2; -1 asks for the same and gives
  // 3.
  EXPECT_EQ(ImageList_ReplaceIcon(list, 7, a), 2);
  EXPECT_EQ(ImageList_ReplaceIcon(list, -1, a), 3);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, brush), -1);
  // There are four entries, 0 to 3, so index 4 is out of range.
  EXPECT_FALSE(ImageList_Remove(list, 4));
  EXPECT_TRUE(ImageList_Remove(list, 1));
  EXPECT_EQ(ImageList_ReplaceIcon(list, 3, b), 3);  // later entries kept their indices
  // Removing -1 empties the whole list, so index 0 is gone afterwards and the next Add counts from
  // 1 again.
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_FALSE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_Add(list, a, nullptr), 1);
  ImageList_Destroy(list);
  for (HGDIOBJ o : {a, b, brush}) DeleteObject(o);
}

TEST(GdiObjects, FontSizesAndSystemColours) {
  const struct {
    int height;
    // Heights 0, 1 and -1 fall back to 11. A negative height is the em size, so -14 gives 14, and
    // one beyond the limit gives 10.
    double size;
  } cases[] = {{0, 11}, {1, 11}, {-1, 11}, {-14, 14}, {-9000, 10}, {-1, 11}};
  for (const auto& c : cases) {
    HFONT f = CreateFont(c.height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
    auto* desc = static_cast<PangoFontDescription*>(WINLAYER_GetNSFont(f));
    ASSERT_NE(desc, nullptr);
    // The size is in device units, not points, so it does not change with the screen's resolution.
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(desc));
    EXPECT_DOUBLE_EQ(pango_font_description_get_size(desc) / double(PANGO_SCALE), c.size)
        << c.height;
    DeleteObject(f);
  }
  // A positive height above the limit is the 10-unit cell height: a smaller em size.
  HFONT cell = CreateFont(9000, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
  EXPECT_LT(
      pango_font_description_get_size(static_cast<PangoFontDescription*>(WINLAYER_GetNSFont(cell))),
      10 * PANGO_SCALE);
  DeleteObject(cell);
  HFONT f = CreateFont(-12, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0, "Serif");
  auto* desc = static_cast<PangoFontDescription*>(WINLAYER_GetNSFont(f));
  EXPECT_STREQ(pango_font_description_get_family(desc), "Serif");
  EXPECT_EQ(pango_font_description_get_weight(desc), PANGO_WEIGHT_BOLD);
  EXPECT_EQ(pango_font_description_get_style(desc), PANGO_STYLE_ITALIC);
  DeleteObject(f);

  TEXTMETRIC tm{};
  // Without a context the call fails but still fills in usable defaults, with ascent 12 and
  // descent 4 adding up to the height 16.
  EXPECT_EQ(GetTextMetrics(nullptr, &tm), FALSE);
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent, 12);
  EXPECT_EQ(tm.tmDescent, 4);
  EXPECT_EQ(tm.tmInternalLeading, 3);
  EXPECT_EQ(tm.tmAveCharWidth, 10);

  const COLORREF colours[] = {0x606060, 0xE0E0E0, 0xE8E8E8, 0x000000, 0xE8E8E8,
                              0x202020, 0x303030, 0xE8E8E8, 0xFFF0C8, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetSysColor(i), colours[i]) << i;
  EXPECT_FALSE(WINLAYER_osx_is_dark_mode(1));
}

TEST(GdiDraw, FillsAndRectanglesByPenWidth) {
  {
    Mem m(6, 6);
    HBRUSH b = CreateSolidBrush(0x3366CC);
    // Right and bottom are exclusive: columns 1 to 3 and rows 2 to 4 are filled.
    const RECT r{1, 2, 4, 5};
    WINLAYER_FillRect(m.dc, &r, b);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(m.at(x, y), x >= 1 && x < 4 && y >= 2 && y < 5 ? 0x3366CCu : 0xFFFFFFu)
            << x << "," << y;
    const RECT all{0, 0, 6, 6};
    // Neither the stock null brush nor the bare marker value 2 paints; the marker must not be
    // followed as a pointer.
    WINLAYER_FillRect(m.dc, &all, GetStockObject(2));
    WINLAYER_FillRect(m.dc, &all, reinterpret_cast<HBRUSH>(2));
    EXPECT_EQ(m.at(0, 0), 0xFFFFFFu);
    DeleteObject(b);
  }
  // Rectangle (2, 2, 10, 10) with a blue brush and a red pen: the outline is centred on the
  // rectangle's edges, so a 1-wide pen half covers the rows on either side.
  const struct {
    int pen;
    int outerRow;  // first row of the outline, fully red when the pen is 2 or more
    // With the edge at 2, a pen of 2 covers rows 1 and 2, so row 3 is the first of brush only. A
    // pen of 4 covers rows 0 to 3, and one of 6 would start at row -1 and ends with row 4.
    int innerRow;  // first row that is brush only
  } cases[] = {{2, 1, 3}, {4, 0, 4}, {6, 0, 5}};
  for (const auto& c : cases) {
    Mem m(12, 12);
    HBRUSH b = CreateSolidBrush(0x0000FF);
    HPEN p = CreatePen(0, c.pen, 0xFF0000);
    SelectObject(m.dc, b);
    SelectObject(m.dc, p);
    Rectangle(m.dc, 2, 2, 10, 10);
    SCOPED_TRACE(c.pen);
    if (c.pen < 6) {
      EXPECT_EQ(m.at(6, c.outerRow), 0xFF0000u);
      // With a pen of 4 the outline starts at row 0 and there is no row above to look at.
      if (c.outerRow > 0) {
        EXPECT_EQ(m.at(6, c.outerRow - 1), 0xFFFFFFu);
      }
      EXPECT_EQ(m.at(6, c.innerRow), 0x0000FFu);
      EXPECT_EQ(m.at(6, c.innerRow - 1), 0xFF0000u);
      EXPECT_EQ(m.at(c.outerRow, 6), 0xFF0000u);
    } else {
      EXPECT_EQ(m.at(6, 4), 0xFF0000u);
      EXPECT_EQ(m.at(6, 5), 0x0000FFu);
    }
    EXPECT_TRUE(m.padClear());
    DeleteObject(b);
    DeleteObject(p);
  }
  // Widths 0 and 1 draw alike: the outline spans 1.5 to 2.5 and covers half of row 1 and half of
  // row 2.
  for (int pen : {0, 1}) {
    Mem m(12, 12);
    HBRUSH b = CreateSolidBrush(0x0000FF);
    HPEN p = CreatePen(0, pen, 0xFF0000);
    SelectObject(m.dc, b);
    SelectObject(m.dc, p);
    Rectangle(m.dc, 2, 2, 10, 10);
    EXPECT_TRUE(Near(m.at(6, 1), 0xFF8080)) << pen;  // half red over white
    EXPECT_TRUE(Near(m.at(6, 2), 0x800080)) << pen;  // half red over the blue fill
    EXPECT_EQ(m.at(6, 3), 0x0000FFu);
    // Half-covered pixels are blended, which is where an alpha could slip into the top byte.
    EXPECT_TRUE(m.padClear());
    DeleteObject(b);
    DeleteObject(p);
  }
}

TEST(GdiDraw, LinesCoverWholePixels) {
  const struct {
    int pen, x0, y0, x1, y1;
    // The expected ink fits a line shifted by half its width. From 1 to 6 with a pen of 1 it runs
    // from 1.5 to 6.5, so columns 2 to 5 are full and 1 and 6 are half. With a pen of 2 it runs
    // from 2 to 7 and fills columns 2 to 6.
    RECT ink;  // the pixels fully covered
  } cases[] = {
      {1, 1, 3, 6, 3, {2, 3, 6, 4}},
      {0, 1, 3, 6, 3, {2, 3, 6, 4}},
      {1, 4, 1, 4, 7, {4, 2, 5, 7}},
      {2, 1, 3, 6, 3, {2, 3, 7, 5}},
  };
  for (const auto& c : cases) {
    Mem m(10, 10);
    HPEN p = CreatePen(0, c.pen, 0x00FF00);
    SelectObject(m.dc, p);
    MoveToEx(m.dc, c.x0, c.y0, nullptr);
    WINLAYER_LineTo(m.dc, c.x1, c.y1);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside =
            x >= c.ink.left && x < c.ink.right && y >= c.ink.top && y < c.ink.bottom;
        // A ring one pixel wide around the ink may be antialiased; pixels there are not compared,
        // and beyond it the background must be untouched.
        const bool beside =
            x >= c.ink.left - 1 && x <= c.ink.right && y >= c.ink.top - 1 && y <= c.ink.bottom;
        if (inside) {
          EXPECT_EQ(m.at(x, y), 0x00FF00u) << c.pen << ": " << x << "," << y;
        } else if (!beside) {
          EXPECT_EQ(m.at(x, y), 0xFFFFFFu) << c.pen << ": " << x << "," << y;
        }
      }
    POINT prev;
    // MoveToEx reports the position it leaves, which shows that LineTo moved it to the line's end.
    MoveToEx(m.dc, 0, 0, &prev);
    EXPECT_EQ(prev.x, c.x1);
    EXPECT_EQ(prev.y, c.y1);
    EXPECT_TRUE(m.padClear());
    DeleteObject(p);
  }
  Mem m(4, 4);
  SelectObject(m.dc, GetStockObject(1));
  WINLAYER_LineTo(m.dc, 3, 3);
  EXPECT_EQ(m.at(1, 1), 0xFFFFFFu);
  POINT prev;
  MoveToEx(m.dc, 0, 0, &prev);
  EXPECT_EQ(prev.x, 3);  // the null pen moves without drawing
}

TEST(GdiDraw, PolygonsAndRoundRects) {
  {
    Mem m(10, 10);
    HBRUSH b = CreateSolidBrush(0x0000FF);
    SelectObject(m.dc, b);
    const POINT tri[3] = {{0, 0}, {8, 0}, {0, 8}};
    // A single point makes no polygon, so nothing is filled.
    WINLAYER_Polygon(m.dc, tri, 1);
    EXPECT_EQ(m.at(1, 1), 0xFFFFFFu);
    WINLAYER_Polygon(m.dc, tri, 3);
    EXPECT_EQ(m.at(1, 1), 0x0000FFu);
    // Beyond the slanted side, where x + y = 8.
    EXPECT_EQ(m.at(6, 6), 0xFFFFFFu);
    DeleteObject(b);
  }
  const struct {
    int corner;
    // Corners of 6 and 9 round the corner pixel away; at 2 and 0 it stays fully filled.
    bool cornerPixelFilled;
  } cases[] = {{6, false}, {9, false}, {2, true}, {0, true}};
  for (const auto& c : cases) {
    Mem m(14, 14);
    HBRUSH b = CreateSolidBrush(0x0000FF);
    SelectObject(m.dc, b);
    RoundRect(m.dc, 2, 2, 12, 12, c.corner, c.corner);
    EXPECT_EQ(m.at(2, 2) == 0x0000FFu, c.cornerPixelFilled) << c.corner;
    // The box ends before 12, so 11 is its last column and row, and column 12 below must stay
    // white.
    EXPECT_EQ(m.at(11, 11) == 0x0000FFu, c.cornerPixelFilled) << c.corner;
    EXPECT_EQ(m.at(7, 7), 0x0000FFu);
    EXPECT_EQ(m.at(2, 7), 0x0000FFu);
    EXPECT_EQ(m.at(12, 7), 0xFFFFFFu);
    DeleteObject(b);
  }
  Mem m(14, 14);
  HPEN p = CreatePen(0, 1, 0xFF0000);
  SelectObject(m.dc, p);
  SelectObject(m.dc, GetStockObject(2));
  RoundRect(m.dc, 2, 2, 12, 12, 0, 0);  // an outline only
  EXPECT_EQ(m.at(7, 7), 0xFFFFFFu);
  // Only checked for a change, because a 1-wide outline covers half of this pixel.
  EXPECT_NE(m.at(7, 2), 0xFFFFFFu);
  DeleteObject(p);
}

// Source columns 0 to 19 hold the colours 1 to 20.
struct Striped : Mem {
  // Colours start at 1, so a 0 in a destination means that nothing was copied there.
  Striped() : Mem(20, 4) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 20; ++x) px()[y * 20 + x] = static_cast<uint32_t>(x + 1);
  }
};

TEST(GdiBlit, StretchBltClipsTheSource) {
  Striped src;
  {
    Mem dst(80, 4, 0);
    // Twenty source columns go to forty, each doubled. Columns -10 to -1 do not exist, so
    // destination 0 to 19 stays untouched and 20 to 39 shows columns 0 to 9: x = 20 and 21 give
    // colour 1, x = 39 gives 10.
    StretchBlt(dst.dc, 0, 0, 40, 4, src.dc, -10, 0, 20, 4, 0);
    for (int x = 0; x < 80; ++x) {
      const uint32_t want = x >= 20 && x < 40 ? static_cast<uint32_t>((x - 20) / 2 + 1) : 0u;
      EXPECT_EQ(dst.at(x, 1), want) << x;
    }
  }
  {
    Mem dst(20, 4, 0);
    // The scale stays 1 when the source is cut, so columns 15 to 19 land on 0 to 4 as colours 16
    // to 20 and are not stretched over the ten asked for.
    StretchBlt(dst.dc, 0, 0, 10, 4, src.dc, 15, 0, 10, 4, 0);  // only 5 columns remain
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.at(x, 0), x < 5 ? static_cast<uint32_t>(16 + x) : 0u) << x;
  }
  {
    Mem dst(20, 4, 0);
    // These calls must leave the destination as it was: a source that starts past the last column,
    // one of no width, the destination itself, and a context without pixels.
    StretchBlt(dst.dc, 0, 0, 10, 4, src.dc, 20, 0, 10, 4, 0);
    StretchBlt(dst.dc, 0, 0, 10, 4, src.dc, 0, 0, 0, 4, 0);
    StretchBlt(dst.dc, 0, 0, 10, 4, dst.dc, 0, 0, 10, 4, 0);
    HDC plain = WINLAYER_GDP_CTX_NEW();  // no pixels: not a source
    StretchBlt(dst.dc, 0, 0, 10, 4, plain, 0, 0, 10, 4, 0);
    WINLAYER_DeleteGfxContext(plain);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dst.at(x, 0), 0u);
  }
  {
    Mem dst(10, 4, 0);
    // Sampling takes the middle of each group of three: x = 0 reads column 1, colour 2, and x = 4
    // reads column 13, colour 14.
    StretchBlt(dst.dc, 0, 0, 5, 2, src.dc, 0, 0, 15, 4, 0);  // a third, nearest sampling
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, 0), static_cast<uint32_t>(3 * x + 2)) << x;
    EXPECT_EQ(dst.at(5, 0), 0u);
  }
}

TEST(GdiBlit, AlphaModeBlendsByTheSourceTopByte) {
  // The source colour is straight, not premultiplied: at alpha 0x80 red gives 0x80 and the blue
  // beneath keeps 0x7F. Without the alpha mode the top byte is ignored, so even a source with
  // alpha 0 is copied in full.
  const struct {
    uint32_t source;
    int mode;
    uint32_t want;
  } cases[] = {
      {0x80FF0000u, WINLAYER_BLIT_ALPHA, 0x80007F},
      {0x00FF0000u, WINLAYER_BLIT_ALPHA, 0x0000FF},
      {0xFFFF0000u, WINLAYER_BLIT_ALPHA, 0xFF0000},
      {0x80FF0000u, 0, 0xFF0000},
      {0x00FF0000u, 1, 0xFF0000},
  };
  for (const auto& c : cases) {
    Mem src(2, 2, c.source), dst(2, 2, 0x0000FF);
    BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, c.mode);
    EXPECT_TRUE(Near(dst.at(1, 1), c.want)) << std::hex << c.source << " mode " << c.mode;
    EXPECT_TRUE(dst.padClear());
  }
}

TEST(GdiBlit, DrawImageInRectScalesTheBitmap) {
  const uint32_t bits[1] = {0xFF00FF00u};
  HBITMAP bmp = CreateBitmap(1, 1, 1, 32, bits);
  Mem m(6, 6);
  // One pixel is stretched over columns 1 to 3 and rows 1 and 2, with right and bottom exclusive.
  const RECT r{1, 1, 4, 3};
  DrawImageInRect(m.dc, bmp, &r);
  EXPECT_EQ(m.at(1, 1), 0x00FF00u);
  EXPECT_EQ(m.at(3, 2), 0x00FF00u);
  EXPECT_EQ(m.at(4, 2), 0xFFFFFFu);
  EXPECT_EQ(m.at(2, 3), 0xFFFFFFu);
  EXPECT_TRUE(m.padClear());
  DeleteObject(bmp);
}

TEST(GdiDraw, ClipRegionsNest) {
  Mem m(8, 8);
  HBRUSH b = CreateSolidBrush(0x000000);
  const RECT all{0, 0, 8, 8}, left{0, 0, 4, 8}, top{0, 0, 8, 2};
  WINLAYER_PushClipRegion(m.dc);
  WINLAYER_SetClipRegion(m.dc, &left);
  WINLAYER_PushClipRegion(m.dc);
  // A nested clip can only narrow the outer one: left and top together leave columns 0 to 3 of
  // rows 0 and 1.
  WINLAYER_SetClipRegion(m.dc, &top);
  WINLAYER_FillRect(m.dc, &all, b);
  EXPECT_EQ(m.at(1, 1), 0u);
  EXPECT_EQ(m.at(5, 1), 0xFFFFFFu);
  EXPECT_EQ(m.at(1, 3), 0xFFFFFFu);
  WINLAYER_PopClipRegion(m.dc);
  // After the inner pop the outer clip applies again, so the fill reaches row 3 but still stops
  // before column 4.
  WINLAYER_FillRect(m.dc, &all, b);
  EXPECT_EQ(m.at(1, 3), 0u);
  EXPECT_EQ(m.at(5, 3), 0xFFFFFFu);
  WINLAYER_PopClipRegion(m.dc);
  // With both clips popped a pixel outside the former regions can be set, and its neighbours stay
  // as they were.
  WINLAYER_SetPixel(m.dc, 6, 6, 0x123456);
  EXPECT_EQ(m.at(6, 6), 0x123456u);
  EXPECT_EQ(m.at(7, 7), 0xFFFFFFu);
  EXPECT_EQ(m.at(5, 5), 0xFFFFFFu);
  DeleteObject(b);
}

}  // namespace
