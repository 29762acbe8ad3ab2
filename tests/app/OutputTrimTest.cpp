#include "app/OutputTrim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plugin {
namespace {

constexpr std::uint64_t kLimit = 10000;
constexpr unsigned kWindow = 8;

// The periods (0-based) that a trim drops over a run of queue depths, one a period.
std::vector<int> Dropped(const std::function<std::int64_t(int)>& depth, int periods) {
  OutputTrim trim;
  trim.Reset(kLimit, kWindow);
  std::vector<int> dropped;
  for (int i = 0; i < periods; ++i)
    if (trim.Drop(depth(i))) dropped.push_back(i);
  return dropped;
}

TEST(OutputTrim, dropsForAQueueThatStaysDeepNeverForBurstsOrWhatIsUnknown) {
  struct Case {
    std::string what;
    std::function<std::int64_t(int)> depth;
    std::vector<int> dropped;
  };
  const std::vector<Case> cases = {
      {"at or below the limit", [](int) { return kLimit; }, {}},
      // Input in blocks of four periods: the queue fills far past the limit and drains below it.
      {"bursts far past the limit", [](int i) { return i % 4 == 0 ? 50000 : 2000; }, {}},
      {"a burst that lasts almost a window",
       [](int i) { return i % kWindow == 3 ? 0 : 90000; },
       {}},
      // An input clock faster than the output's: once a window, never two in a row.
      {"always past the limit", [](int) { return 10001; }, {7, 15, 23, 31}},
      {"unknown once a window", [](int i) { return i == 12 ? -1 : 90000; }, {7, 23, 31}},
      // Deep only from the middle of a window on: the window after is the first wholly deep.
      {"deep from period 12 on", [](int i) { return i < 12 ? 0 : 90000; }, {23, 31}},
  };
  for (const Case& c : cases) EXPECT_EQ(Dropped(c.depth, 32), c.dropped) << c.what;
}

TEST(OutputTrim, aResetStartsAFreshWindow) {
  OutputTrim trim;
  trim.Reset(kLimit, kWindow);
  for (unsigned i = 0; i + 1 < kWindow; ++i) EXPECT_FALSE(trim.Drop(0));
  // The shallow periods before the reset do not count for the new stream.
  trim.Reset(kLimit, kWindow);
  for (unsigned i = 0; i + 1 < kWindow; ++i) EXPECT_FALSE(trim.Drop(90000));
  EXPECT_TRUE(trim.Drop(90000));
  // A server whose devices share one clock never needs a period dropped.
  trim.Reset(kLimit, 0);
  for (unsigned i = 0; i < 4 * kWindow; ++i) EXPECT_FALSE(trim.Drop(90000));
}

}  // namespace
}  // namespace plugin
