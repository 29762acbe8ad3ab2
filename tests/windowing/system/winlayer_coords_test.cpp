/*
 * Checks coordinate rounding, the change between y-down boxes and y-up rectangles, and the choice
 * of a screen, with plain numbers and no display.
 */
#include "windowing/system/winlayer_coords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// -0.51 + 0.5 is -0.01, whose floor is -1, while -0.5 gives exactly 0. Values beyond int32_t stop
// at its limits instead of wrapping.
TEST(Coordinates, RoundingIsFloorOfValuePlusHalf) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {{100.5, 101},
               {-0.5, 0},
               {-0.51, -1},
               {-1.5, -1},
               {2.49, 2},
               {0, 0},
               {1e12, std::numeric_limits<int32_t>::max()},
               {-1e12, std::numeric_limits<int32_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(WINLAYER_RoundCoord(c.in), c.out) << c.in;
}

TEST(Coordinates, YDownBoxesBecomeYUpRectangles) {
  // A 300x400 window whose lower edge is 200 above the bottom of a 1024-high screen.
  const RECT r = WINLAYER_RectFromYDown(100, 1024 - 200 - 400, 300, 400, 1024);
  EXPECT_EQ(r.left, 100);
  // In y-up rectangles top holds the lower edge: 1024 - 424 - 400 = 200, and bottom is 200 + 400 =
  // 600.
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 600);
  EXPECT_DOUBLE_EQ(WINLAYER_YDownFromYUp(200, 400, 1024), 424);

  // Right and bottom are formed before rounding: 0.3 + 0.3 rounds to 1, not 0.
  const RECT f = WINLAYER_RectFromYDown(0.3, 99.4, 0.3, 0.3, 100);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.right, 1);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.bottom, 1);
}

TEST(Coordinates, BestScreenPrefersLargestOverlapThenNearestAndKeepsTies) {
  const RECT screens[] = {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}};
  // The overlap is 100 wide on screen 0 and 300 wide on screen 1.
  EXPECT_EQ(WINLAYER_BestScreenFor(screens, 2, RECT{900, 10, 1300, 20}), 1);
  EXPECT_EQ(WINLAYER_BestScreenFor(screens, 2, RECT{2500, 500, 2600, 600}), 1);
  EXPECT_EQ(WINLAYER_BestScreenFor(screens, 2, RECT{950, 10, 1050, 20}), 0);  // tie
  EXPECT_EQ(WINLAYER_BestScreenFor(screens, 2, RECT{1300, 20, 900, 10}), 1);  // unordered
  EXPECT_EQ(WINLAYER_BestScreenFor(screens, 0, RECT{}), -1);
}

}  // namespace
