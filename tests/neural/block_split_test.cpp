/*
 * Renders one test signal through models of several architectures and checks that the samples do
 * not depend on the block lengths. Each rendering loads its model afresh from the JSON file, so no
 * history passes from one run to the next. In the comparing tests both sides get the same
 * ResetAndPrewarm call before they play; the last test leaves that call out and expects silence.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"

namespace neural {
namespace {

struct Architecture {
  const char* name;
  nlohmann::json file;
};

std::vector<Architecture> Architectures() {
  return {
      {"Linear direct", testing::LinearFile(100, true, 1, "direct")},
      {"Linear fft", testing::LinearFile(700, true, 1, "fft")},
      {"LSTM", testing::LstmFile(6, 2, 2)},
      {"ConvNet", testing::ConvNetFile(3, {1, 2, 4, 8, 16}, true, "Tanh", 3)},
      {"WaveNet standard", testing::WaveNetFile(testing::StandardWaveNetConfig(), 4)},
      {"WaveNet gated, every part", testing::WaveNetWithEveryPart("gated", 5)},
      {"WaveNet blended, every part", testing::WaveNetWithEveryPart("blended", 6)},
  };
}

TEST(BlockSplitting, OutputDoesNotDependOnHowTheSignalIsCutIntoBlocks) {
  const auto input = testing::TestSignal(3000, 4);
  for (const auto& arch : Architectures()) {
    auto reference = get_dsp(arch.file);
    reference->ResetAndPrewarm(48000, 64);
    const auto expected = testing::Render(*reference, input, {64});
    // All these blocks fit the prepared 64 frames. The mixed schedule puts full blocks beside
    // single frames and odd lengths, so history has to carry over at uneven positions.
    for (const std::vector<int>& schedule : {std::vector<int>{1}, {7}, {64, 1, 33, 2, 64, 17}}) {
      auto model = get_dsp(arch.file);
      model->ResetAndPrewarm(48000, 64);
      const auto out = testing::Render(*model, input, schedule);
      for (size_t i = 0; i < out.size(); i++)
        ASSERT_NEAR(out[i], expected[i], 1e-5)
            << arch.name << " at frame " << i << " cut by " << schedule[0];
    }
  }
}

TEST(BlockSplitting, BlocksLongerThanThePreparedMaximumAreProcessedInPieces) {
  const auto input = testing::TestSignal(1000, 5);
  for (const auto& arch : Architectures()) {
    auto reference = get_dsp(arch.file);
    reference->ResetAndPrewarm(48000, 16);
    const auto expected = testing::Render(*reference, input, {16});
    auto model = get_dsp(arch.file);
    model->ResetAndPrewarm(48000, 16);
    // 1000 frames are 62 times the prepared 16 plus 8, so the cutting also has to handle a short
    // last piece.
    const auto out = testing::Render(*model, input, {1000});
    for (size_t i = 0; i < out.size(); i++)
      ASSERT_NEAR(out[i], expected[i], 1e-5) << arch.name << " at " << i;
  }
}

TEST(BlockSplitting, ProcessBeforeAnyResetIsSilentForBufferedModels) {
  auto model = get_dsp(testing::ConvNetFile(2, {1, 2}, false, "Tanh", 1));
  const auto out = testing::Render(*model, testing::TestSignal(100, 1), {100});
  // Compared exactly: silence here means zeros, not merely small values.
  for (const double y : out) EXPECT_EQ(y, 0.0);
}

}  // namespace
}  // namespace neural
