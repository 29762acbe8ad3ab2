#include "app/audio/OutputTrim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plugin {
namespace {

constexpr unsigned kWindow = 8;
constexpr std::uint64_t kPeriod = 1000;
constexpr std::uint64_t kLimit = 10000;

// The periods (0-based) that a trim drops over 32 periods of these queue depths.
std::vector<int> Dropped(const std::function<std::int64_t(int)>& queued, unsigned most = 4) {
  OutputTrim trim;
  trim.Reset(kWindow, kPeriod, kLimit, most);
  std::vector<int> dropped;
  for (int i = 0; i < 32; ++i)
    if (trim.Drop(queued(i))) dropped.push_back(i);
  return dropped;
}

TEST(OutputTrim, cutsTheSurplusAQueueKeptThroughAWindowNeverABurst) {
  struct Case {
    std::string what;
    std::function<std::int64_t(int)> queued;
    std::vector<int> dropped;
  };
  const std::vector<Case> cases = {
      {"at the limit", [](int) { return kLimit; }, {}},
      {"unknown, or the server asking for more", [](int) { return -1; }, {}},
      // Input in blocks of two periods: deep for one, drained below the limit for the other.
      {"bursts", [](int i) { return i % 2 ? 90000 : 2000; }, {}},
      {"deep for less than three quarters of a window",
       [](int i) { return i % kWindow < 5 ? 90000 : 0; },
       {}},
      // Deep through the window but not when it is judged: the queue has nothing to spare then.
      {"deep through a window but shallow at its end",
       [](int i) { return i % kWindow == kWindow - 1 ? 2000 : 90000; },
       {}},
      // Less than a period past it is no period to spare.
      {"always just past the limit", [](int) { return kLimit + kPeriod - 1; }, {}},
      // A faster input clock: a period past the limit, one period a window.
      {"a period past the limit", [](int) { return kLimit + kPeriod; }, {7, 15, 23, 31}},
      // Deep by two and a half periods at its shallowest: two periods in a row, then a new
      // window (the queue is at its limit after the cut).
      {"two and a half periods past the limit, with dips",
       [](int i) { return i % kWindow == 2 ? 0 : kLimit + 2500 + 700 * (i % 3); },
       {7, 8, 16, 17, 25, 26}},
      // Far past it: no more than the most a window allows.
      {"far past the limit", [](int) { return 900000; }, {7, 8, 9, 10, 18, 19, 20, 21, 29, 30, 31}},
  };
  for (const Case& c : cases) EXPECT_EQ(Dropped(c.queued), c.dropped) << c.what;
  EXPECT_EQ(Dropped([](int) { return 900000; }, 1), (std::vector<int>{7, 15, 23, 31}))
      << "one period a window at most";
}

TEST(OutputTrim, aResetStartsAFreshWindowAndAnEmptyOneNeverDrops) {
  OutputTrim trim;
  trim.Reset(kWindow, kPeriod, kLimit, 4);
  for (unsigned i = 0; i + 1 < kWindow; ++i) EXPECT_FALSE(trim.Drop(0));
  // The shallow periods before the reset do not count for the new stream.
  trim.Reset(kWindow, kPeriod, kLimit, 4);
  for (unsigned i = 0; i + 1 < kWindow; ++i) EXPECT_FALSE(trim.Drop(kLimit + kPeriod));
  EXPECT_TRUE(trim.Drop(kLimit + kPeriod));
  trim.Reset(0, kPeriod, kLimit, 4);
  for (unsigned i = 0; i < 4 * kWindow; ++i) EXPECT_FALSE(trim.Drop(900000));
}

}  // namespace
}  // namespace plugin
