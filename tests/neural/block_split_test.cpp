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

// Gated layers with FiLM and head 1x1s, a head rechannel of kernel 3, a post-stack head and a
// condition model: every part that keeps history across blocks.
nlohmann::json WaveNetWithEverything() {
  auto array = testing::WaveNetLayerArray(1, 6, 2, true);
  array["condition_size"] = 2;
  array["dilations"] = {1, 3, 7};
  array["gating_mode"] = "gated";
  array["head1x1"] = {{"active", true}, {"out_channels", 4}, {"groups", 2}};
  array["head"] = {{"out_channels", 2}, {"kernel_size", 3}, {"bias", true}};
  array["conv_pre_film"] = nlohmann::json::object();
  array["head1x1_post_film"] = {{"shift", false}};
  auto condition = testing::WaveNetLayerArray(1, 3, 2, true);
  condition["dilations"] = {1, 2};
  const nlohmann::json config = {
      {"layers", {array}},
      {"head_scale", 1},
      {"head", {{"channels", 3}, {"out_channels", 1}, {"kernel_sizes", {2, 2}}, {"activation", "Tanh"}}},
      {"condition_dsp", testing::WaveNetFile({{"layers", {condition}}, {"head_scale", 1}}, 9)}};
  return testing::WaveNetFile(config, 5);
}

std::vector<Architecture> Architectures() {
  return {
      {"Linear direct", testing::LinearFile(100, true, 1, "direct")},
      {"Linear fft", testing::LinearFile(700, true, 1, "fft")},
      {"LSTM", testing::LstmFile(6, 2, 2)},
      {"ConvNet", testing::ConvNetFile(3, {1, 2, 4, 8, 16}, true, "Tanh", 3)},
      {"WaveNet standard", testing::WaveNetFile(testing::StandardWaveNetConfig(), 4)},
      {"WaveNet gated, FiLM, head, condition model", WaveNetWithEverything()},
  };
}

TEST(BlockSplitting, OutputDoesNotDependOnHowTheSignalIsCutIntoBlocks) {
  const auto input = testing::TestSignal(3000, 4);
  for (const auto& arch : Architectures()) {
    auto reference = get_dsp(arch.file);
    reference->ResetAndPrewarm(48000, 64);
    const auto expected = testing::Render(*reference, input, {64});
    for (const std::vector<int>& schedule : {std::vector<int>{1}, {7}, {64, 1, 33, 2, 64, 17}}) {
      auto model = get_dsp(arch.file);
      model->ResetAndPrewarm(48000, 64);
      const auto out = testing::Render(*model, input, schedule);
      for (size_t i = 0; i < out.size(); i++)
        ASSERT_NEAR(out[i], expected[i], 1e-5) << arch.name << " at frame " << i << " cut by " << schedule[0];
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
    const auto out = testing::Render(*model, input, {1000});
    for (size_t i = 0; i < out.size(); i++) ASSERT_NEAR(out[i], expected[i], 1e-5) << arch.name << " at " << i;
  }
}

TEST(BlockSplitting, ProcessBeforeAnyResetIsSilentForBufferedModels) {
  auto model = get_dsp(testing::ConvNetFile(2, {1, 2}, false, "Tanh", 1));
  const auto out = testing::Render(*model, testing::TestSignal(100, 1), {100});
  for (const double y : out) EXPECT_EQ(y, 0.0);
}

}  // namespace
}  // namespace neural
