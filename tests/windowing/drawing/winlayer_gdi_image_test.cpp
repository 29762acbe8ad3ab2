// Bitmaps loaded from image files, with and without magenta made transparent; no display.

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "tests/support/TestFolder.h"
#include "windowing/drawing/winlayer_gdi.h"

namespace {

// A 3 x 2 PNG: opaque magenta at (0, 0) and (2, 1), half-transparent magenta at (1, 0),
// opaque green elsewhere.
std::string WritePng(const testsupport::TempFolder& folder, const char* name) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may work from stale data.
  cairo_surface_flush(s);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  // The stride is in bytes and may exceed the width, so rows are stepped in 32-bit words of the
  // stride.
  const int words = cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) px[y * words + x] = 0xFF00FF00u;
  px[0] = 0xFFFF00FFu;
  // Cairo stores colour multiplied by alpha: 0xFF at alpha 0x80 is held as 0x80.
  px[1] = 0x80800080u;  // premultiplied
  px[words + 2] = 0xFFFF00FFu;
  cairo_surface_mark_dirty(s);
  const std::string path = (folder / name).string();
  EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  return path;
}

// Gives the stored word, with its alpha on top and its colour premultiplied. The row offset is
// added in bytes before the cast, because the stride is a byte count.
uint32_t Pixel(HBITMAP b, int x, int y) {
  auto* image = static_cast<cairo_surface_t*>(GetNSImageFromHICON(b));
  cairo_surface_flush(image);
  const auto* data = cairo_image_surface_get_data(image);
  return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(image))[x];
}

TEST(GdiImage, LoadsAFileAndClearsOnlyOpaqueMagenta) {
  testsupport::TempFolder folder;
  const std::string path = WritePng(folder, "keyed.png");

  HBITMAP plain = LoadNamedImage(path.c_str(), false);
  ASSERT_NE(plain, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(plain, sizeof bm, &bm), 1);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(Pixel(plain, 0, 0), 0xFFFF00FFu);  // top row first
  EXPECT_EQ(Pixel(plain, 1, 1), 0xFF00FF00u);

  HBITMAP keyed = LoadNamedImage(path.c_str(), true);
  ASSERT_NE(keyed, nullptr);
  // Zero means that the colour is cleared along with the alpha, as premultiplied storage requires.
  EXPECT_EQ(Pixel(keyed, 0, 0), 0u);
  EXPECT_EQ(Pixel(keyed, 2, 1), 0u);
  EXPECT_EQ(Pixel(keyed, 1, 1), 0xFF00FF00u);
  EXPECT_NE(Pixel(keyed, 1, 0), 0u);  // not opaque: kept

  // Drawn into a context, the cleared pixels leave what was there.
  HDC dc = WINLAYER_CreateMemContext(nullptr, 3, 2);
  auto* px = static_cast<uint32_t*>(WINLAYER_GetCtxFrameBuffer(dc));
  // Six pixels are the whole 3 x 2 context.
  for (int i = 0; i < 6; ++i) px[i] = 0x123456;
  const RECT all{0, 0, 3, 2};
  DrawImageInRect(dc, keyed, &all);
  // Index 0 lies under the cleared magenta pixel and keeps its value. Index 3 starts the second
  // row, where the opaque green lands with a top byte of zero.
  EXPECT_EQ(px[0], 0x123456u);
  EXPECT_EQ(px[3], 0x00FF00u);
  WINLAYER_DeleteGfxContext(dc);
  DeleteObject(plain);
  DeleteObject(keyed);
}

// Covers a file that exists but holds no image, a missing file, a bare name that matches nothing,
// an empty name and a null one. Each must give null with or without keying.
TEST(GdiImage, UnreadableNamesGiveNothing) {
  testsupport::TempFolder folder;
  const std::string text = folder.Write("not-an-image.png", "plain words");
  EXPECT_EQ(LoadNamedImage(text.c_str(), false), nullptr);
  EXPECT_EQ(LoadNamedImage((folder / "missing.png").c_str(), true), nullptr);
  EXPECT_EQ(LoadNamedImage("no-such-resource-image", false), nullptr);
  EXPECT_EQ(LoadNamedImage("", false), nullptr);
  EXPECT_EQ(LoadNamedImage(nullptr, false), nullptr);
}

}  // namespace
