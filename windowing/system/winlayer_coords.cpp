/*
 * Converts boxes between y-down doubles and y-up integers, and picks a screen by score. It keeps
 * no state, and the rectangle's edges all pass through WINLAYER_RoundCoord, so they saturate
 * instead of overflowing.
 */
#include "windowing/system/winlayer_coords.h"

#include <algorithm>
#include <cmath>
#include <limits>

int32_t WINLAYER_RoundCoord(double v) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::floor(v + 0.5);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(r);
}

RECT WINLAYER_RectFromYDown(double x, double yDown, double width, double height,
                            double spaceHeight) {
  // A box at yDown 10, 20 high, in a space of 100 has its lower edge at 70: top 70, bottom 90.
  const double lower = spaceHeight - (yDown + height);
  RECT r;
  r.left = WINLAYER_RoundCoord(x);
  r.top = WINLAYER_RoundCoord(lower);
  r.right = WINLAYER_RoundCoord(x + width);
  r.bottom = WINLAYER_RoundCoord(lower + height);
  return r;
}

double WINLAYER_YDownFromYUp(double yUp, double height, double spaceHeight) {
  return spaceHeight - (yUp + height);
}

int WINLAYER_BestScreenFor(const RECT* screens, int count, const RECT& nearIn) {
  if (count <= 0) return -1;
  RECT n = nearIn;
  if (n.left > n.right) std::swap(n.left, n.right);
  if (n.top > n.bottom) std::swap(n.top, n.bottom);
  int best = 0;
  double bestScore = 0;
  for (int i = 0; i < count; ++i) {
    const RECT& s = screens[i];
    const double ix = static_cast<double>(std::min(s.right, n.right)) - std::max(s.left, n.left);
    const double iy = static_cast<double>(std::min(s.bottom, n.bottom)) - std::max(s.top, n.top);
    double score;
    if (ix > 0 && iy > 0) {
      score = ix * iy;
    } else {
      // Gaps score negative and overlaps positive, so an overlap beats every gap. Gaps of 3 and 4
      // score -25; touching scores 0.
      const double dx = ix < 0 ? -ix : 0;
      const double dy = iy < 0 ? -iy : 0;
      score = -(dx * dx + dy * dy);
    }
    if (i == 0 || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}
