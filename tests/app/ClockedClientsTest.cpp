// The lag measure the JACK round-trip tests and benchmark read, on recordings made here.
#include "tests/app/ClockedClients.h"

#include <gtest/gtest.h>

#include <vector>

namespace plugin::test {
namespace {

// Eight lengths of the pattern played `lag` frames late, recorded from server frame `first` on.
std::vector<float> Played(unsigned lag, jack_nframes_t first) {
  const std::vector<float>& pattern = LagPattern();
  std::vector<float> recorded(std::size_t{kPatternFrames} * 8, 0.0f);
  for (std::size_t i = lag; i < recorded.size(); ++i)
    recorded[i] = pattern[(first + i - lag) % kPatternFrames];
  return recorded;
}

TEST(ClockedClients, aRoundWhoseImpulseIsLostIsNoLagOfZero) {
  const jack_nframes_t first = 5000;
  std::vector<float> recorded = Played(64, first);
  // Six whole rounds from the first that starts in the recording.
  const std::size_t to = (kPatternFrames - first % kPatternFrames) + 6 * kPatternFrames + kMaxLag;
  // A cycle lost over the impulse of the second and the fourth round.
  for (std::size_t round : {1u, 3u}) {
    const std::size_t at = round * kPatternFrames + (kPatternFrames - first % kPatternFrames);
    std::fill(recorded.begin() + static_cast<std::ptrdiff_t>(at),
              recorded.begin() + static_cast<std::ptrdiff_t>(at + 96), 0.0f);
  }
  const Lags lags = MeasureLags(recorded, first, 0, to);
  ASSERT_EQ(lags.impulse.size(), 6u);
  EXPECT_EQ(Listed(lags.impulse), " 64 missing 64 missing 64 64");
  EXPECT_EQ(CommonLag(lags.impulse), std::make_pair(64, std::size_t{4}));
  EXPECT_EQ(CommonLag(lags.burst), std::make_pair(64, std::size_t{6}));
}

}  // namespace
}  // namespace plugin::test
