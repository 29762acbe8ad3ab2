#include "windowing/menus/winlayer_colorfont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(ColorChooser, ChannelsBecomeRoundedClampedBytes) {
  const struct {
    double v;
    unsigned byte;
  } cases[] = {{0, 0},    {1, 255},   {128 / 255.0, 128}, {0.5, 128},  {0.498, 127},
               {-0.2, 0}, {1.3, 255}, {std::nan(""), 0},  {1e300, 255}};
  for (const auto& c : cases) EXPECT_EQ(WINLAYER_Internal_ChannelByte(c.v), c.byte) << c.v;
}

LOGFONT Font(const char* face, LONG height, LONG width, LONG weight, BYTE italic) {
  LOGFONT f{};
  std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
  f.lfHeight = height;
  f.lfWidth = width;
  f.lfWeight = weight;
  f.lfItalic = italic;
  return f;
}

TEST(FontChooser, TheStartingFontComesFromHeightWidthWeightAndItalic) {
  const struct {
    LOGFONT font;
    double size;
    bool isCellHeight, bold, italic;
  } cases[] = {{Font("DejaVu Sans", -12, 7, 400, 0), 12, false, false, false},
               {Font("DejaVu Sans", 15, 7, 700, 1), 15, true, true, true},
               {Font("", 0, 9, 699, 0), 9, false, false, false}};
  for (const auto& c : cases) {
    const WinLayerFontRequest r = WINLAYER_Internal_FontRequest(c.font);
    EXPECT_EQ(r.family, c.font.lfFaceName);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.isCellHeight, c.isCellHeight);
    EXPECT_EQ(r.bold, c.bold);
    EXPECT_EQ(r.italic, c.italic);
  }
  // A face name that fills its field has no NUL: it is read within the field.
  LOGFONT full = Font("", -10, 0, 400, 0);
  std::memset(full.lfFaceName, 'x', sizeof full.lfFaceName);
  EXPECT_EQ(WINLAYER_Internal_FontRequest(full).family, std::string(32, 'x'));
}

TEST(FontChooser, TheChosenFontIsWrittenBackAndReportsAChange) {
  LOGFONT f = Font("DejaVu Sans", -12, 0, 700, 0);
  EXPECT_FALSE(WINLAYER_Internal_ApplyChosenFont(&f, "DejaVu Sans", 12.4, true, false));
  EXPECT_TRUE(WINLAYER_Internal_ApplyChosenFont(&f, "DejaVu Serif", 19.5, false, true));
  EXPECT_STREQ(f.lfFaceName, "DejaVu Serif");
  EXPECT_EQ(f.lfHeight, -20);
  EXPECT_EQ(f.lfWeight, 400);
  EXPECT_EQ(f.lfItalic, 1);
  // A cell height or width given on entry counts as a change even for the same font.
  LOGFONT cell = Font("DejaVu Serif", 20, 5, 400, 1);
  EXPECT_TRUE(WINLAYER_Internal_ApplyChosenFont(&cell, "DejaVu Serif", 20, false, true));
  EXPECT_EQ(cell.lfWidth, 0);
  // A long family is cut on a whole UTF-8 character within the 32-byte field.
  const std::string longName = std::string(30, 'a') + "\xC3\xA9\xC3\xA9";
  WINLAYER_Internal_ApplyChosenFont(&f, longName.c_str(), 10, false, false);
  EXPECT_EQ(std::string(f.lfFaceName), std::string(30, 'a'));
}

}  // namespace
