// The limiter that keeps floods of audio errors off standard error.

#include "app/ReportLimiter.h"

#include <gtest/gtest.h>

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

TEST(ReportLimiter, aBurstThenOneLinePerIntervalWithTheCountOfThoseHeldBack) {
  ReportLimiter limiter(3, 2s);
  const auto t0 = ReportLimiter::Clock::time_point{} + 1h;
  unsigned held = 99;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limiter.Allow(t0, &held)) << i;
    EXPECT_EQ(held, 0u);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limiter.Allow(t0 + 1s, &held));
  EXPECT_TRUE(limiter.Allow(t0 + 2s, &held));
  EXPECT_EQ(held, 1000u);
  EXPECT_FALSE(limiter.Allow(t0 + 3s, &held));
  // A quiet minute earns the whole burst back, no more.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.Allow(t0 + 60s, &held)) << i;
  EXPECT_EQ(held, 0u);
  EXPECT_FALSE(limiter.Allow(t0 + 60s, &held));
}

}  // namespace
}  // namespace plugin::test
