// Cursor files and the built-in cursor pictures, without a display.
#include <gtest/gtest.h>

#include "tests/windowing/drawing/winlayer_cursor_test_data.h"
#include "windowing/drawing/winlayer_cursorfile.h"

namespace {

TEST(CursorFile, OneImageCursorsAreReadAsIcons) {
  const std::vector<uint8_t> good = TwoByTwoCursorFile();
  WinLayerCursorFile cur;
  ASSERT_TRUE(WINLAYER_ParseCursorFile(good.data(), good.size(), &cur));
  EXPECT_EQ(cur.hotspotX, 1);
  EXPECT_EQ(cur.hotspotY, 0);
  // The file keeps its length: just header fields are rewritten, so the image offset stays valid.
  ASSERT_EQ(cur.iconBytes.size(), good.size());
  EXPECT_EQ(cur.iconBytes[2], 1);   // an icon file now
  // In a cursor's entry these two words hold the hotspot; in an icon's they are planes and bit
  // count, so they must be replaced.
  EXPECT_EQ(cur.iconBytes[10], 1);  // planes
  EXPECT_EQ(cur.iconBytes[12], 0);  // bit count
  EXPECT_TRUE(std::equal(good.begin() + 14, good.end(), cur.iconBytes.begin() + 14));

  // Each row spoils one byte of the good file, which is 86 bytes long: a 22-byte header and a
  // 64-byte image. A length of 200 from offset 22 and an offset of 100 both pass the end, while
  // offset 2 falls inside the header.
  const struct {
    size_t at;
    uint8_t value;
    const char* why;
  } broken[] = {
      {0, 1, "reserved"},
      {2, 1, "an icon, not a cursor"},
      {4, 2, "two images"},
      {9, 1, "entry reserved byte"},
      {14, 200, "image longer than the file"},
      {18, 100, "image starts past the end"},
      {18, 2, "image inside the header"},
  };
  for (const auto& b : broken) {
    std::vector<uint8_t> f = good;
    f[b.at] = b.value;
    EXPECT_FALSE(WINLAYER_ParseCursorFile(f.data(), f.size(), &cur)) << b.why;
  }
  // One byte short of the 6-byte header and the 16-byte entry.
  EXPECT_FALSE(WINLAYER_ParseCursorFile(good.data(), 21, &cur));
  EXPECT_FALSE(WINLAYER_ParseCursorFile(nullptr, 0, &cur));
}

TEST(CursorFile, PicturesAndTheirMirror) {
  uint8_t diagonal[256], mirrored[256], again[256];
  WINLAYER_DrawCursorPicture(WinLayerCursorPicture::DiagonalResize, diagonal);
  WINLAYER_MirrorCursorPicture(diagonal, mirrored);
  EXPECT_EQ(diagonal[5 * 16 + 5], 0x0F);  // black on the diagonal
  // Pictures are 16 rows of 16 bytes. Mirroring keeps the row and turns column 5 into 15 - 5 = 10.
  EXPECT_EQ(mirrored[5 * 16 + 10], 0x0F);
  EXPECT_EQ(diagonal[0 * 16 + 15], 0x00);  // clear far from it
  WINLAYER_MirrorCursorPicture(mirrored, again);
  EXPECT_TRUE(std::equal(diagonal, diagonal + 256, again));
  for (auto which : {WinLayerCursorPicture::Move, WinLayerCursorPicture::NotAllowed}) {
    uint8_t px[256];
    WINLAYER_DrawCursorPicture(which, px);
    EXPECT_EQ(px[8 * 16 + 8] & 0x0F, 0x0F);  // opaque in the middle
  }
}

}  // namespace
