/*
 * Checks LSTM models: how long they prewarm, how the weight list is laid out, how state carries
 * over between frames and resets, and which configurations are refused. Weights are mostly chosen
 * so that the output can be worked out by hand, with zeros that leave only a bias or a starting
 * state to act. NumWeightsFor supplies the list lengths, so those tests also depend on its count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/lstm.h"

namespace neural {
namespace {

using testing::ModelFile;

// The input channel count comes before the input size here, the reverse of their order in the
// JSON.
nlohmann::json LstmConfig(int layers, int hidden, int inChannels = 1, int inputSize = 1) {
  return {{"num_layers", layers},
          {"input_size", inputSize},
          {"hidden_size", hidden},
          {"in_channels", inChannels}};
}

TEST(LstmModel, PrewarmLengthComesFromTheFilesSampleRate) {
  auto file = testing::LstmFile(3, 1);
  // Half a second of frames: 48000 Hz gives 24000. An unknown rate gives 1.
  struct Case {
    nlohmann::json rate;
    int frames;
  } cases[] = {{48000, 24000}, {44100, 22050}, {8000, 4000}, {-1.0, 1}};
  for (const auto& c : cases) {
    file["sample_rate"] = c.rate;
    EXPECT_EQ(get_dsp(file)->GetPrewarmSamples(), c.frames) << c.rate;
  }
  file.erase("sample_rate");
  EXPECT_EQ(get_dsp(file)->GetPrewarmSamples(), 1);

  // A caller's own data may carry rates no file may.
  for (const double rate :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), 3.0, 1e300}) {
    // The odd rate is set after populate_dsp_data, since a file carrying it would be refused.
    dspData data;
    populate_dsp_data(file, data);
    data.expected_sample_rate = rate;
    // Infinity and 1e300 are capped at 2^24 frames. NaN, negative infinity and 3.0 end at 1; NaN
    // gets there because its comparison with 1e9 is false.
    EXPECT_EQ(get_dsp(data)->GetPrewarmSamples(), rate > 1e9 ? 1 << 24 : 1) << rate;
  }
}

TEST(LstmModel, ZeroCellOutputsTheHeadBias) {
  std::vector<float> weights(static_cast<size_t>(lstm::NumWeightsFor(1, 1, 1, 1)), 0.0f);
  weights.back() = 0.25f;
  auto model = get_dsp(ModelFile("LSTM", LstmConfig(1, 1), weights));
  model->ResetAndPrewarm(48000, 16);
  for (const double y : testing::Render(*model, testing::TestSignal(40, 1), {16}))
    EXPECT_FLOAT_EQ(y, 0.25f);
}

TEST(LstmModel, InitialStatesFromTheFileShapeTheFirstFrameAndResetKeepsTheCurrentState) {
  // H = 1: weights 4x2, biases 4, h0, c0, head weight, head bias.
  std::vector<float> weights(8 + 4, 0.0f);
  weights.insert(weights.end(), {0.0f, 2.0f, 1.0f, 0.0f});
  // Prewarming is off because it would run frames and use up the initial state before the first
  // one is measured.
  auto model = get_dsp(ModelFile("LSTM", LstmConfig(1, 1), weights), DspLoadOptions{false});
  // Gates are 0: c = 0.5 * 2 = 1, h = 0.5 * tanh(1).
  model->Reset(48000, 1);
  const double first = testing::Render(*model, {0.0}, {1})[0];
  EXPECT_NEAR(first, 0.5 * std::tanh(1.0), 1e-6);
  model->Reset(48000, 1);
  // The cell state is 1 after the first frame, so c = 0.5 * 1 = 0.5. A reset that restored the
  // file's state would give 0.5 * tanh(1) again.
  EXPECT_NEAR(testing::Render(*model, {0.0}, {1})[0], 0.5 * std::tanh(0.5), 1e-6);
}

TEST(LstmModel, NoLayersPassesTheInputThrough) {
  std::vector<float> weights(static_cast<size_t>(lstm::NumWeightsFor(0, 1, 2, 1)), 0.3f);
  auto model = get_dsp(ModelFile("LSTM", LstmConfig(0, 2), weights));
  model->Reset(48000, 8);
  const std::vector<double> input = {0.5, -0.25, 0.125};
  const auto out = testing::Render(*model, input, {8});
  for (size_t i = 0; i < input.size(); i++) EXPECT_FLOAT_EQ(out[i], input[i]);
}

TEST(LstmModel, WeightCountAndChannelErrorsAreRefused) {
  // For H = 4 and one input: 16x5 matrix 80, biases 16, initial states 8, head 4 + 1, in total
  // 109.
  const size_t good = static_cast<size_t>(lstm::NumWeightsFor(1, 1, 4, 1));
  struct Case {
    nlohmann::json config;
    size_t weights;
    std::string message;
  } cases[] = {
      {LstmConfig(1, 4), good - 1, "LSTM model has 108 weights but its configuration needs 109."},
      {LstmConfig(1, 4), good + 1, "LSTM model has 110 weights but its configuration needs 109."},
      {LstmConfig(1, 4, 2, 1), good, "LSTM in_channels (2) must not exceed input_size (1)."},
      {LstmConfig(1, 0), 0, "LSTM config: \"hidden_size\" must be between 1 and 4096."},
      {LstmConfig(-1, 4), 0, "LSTM config: \"num_layers\" must be between 0 and 1024."},
      {LstmConfig(1000, 4000), 0, "LSTM configuration needs "},
      {{{"num_layers", 1}, {"hidden_size", 2}}, 0, "LSTM config is missing \"input_size\"."},
  };
  for (const auto& c : cases) {
    try {
      get_dsp(ModelFile("LSTM", c.config, std::vector<float>(c.weights, 0.1f)));
      FAIL() << c.message;
    } catch (const std::runtime_error& e) {
      // Compares only the beginning, as the expected text for the 1000-layer case stops before the
      // number.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST(LstmModel, FewerInputChannelsThanInputsLeavesTheRestAtZero) {
  // The count follows the input size of 3, not the single channel that is fed.
  const auto count = static_cast<size_t>(lstm::NumWeightsFor(1, 3, 4, 1));
  auto file = ModelFile("LSTM", LstmConfig(1, 4, 1, 3), testing::RandomWeights(count, 0.4f, 2));
  auto model = get_dsp(file);
  model->ResetAndPrewarm(48000, 8);
  for (const double y : testing::Render(*model, testing::TestSignal(64, 2), {8}))
    EXPECT_TRUE(std::isfinite(y));
}

}  // namespace
}  // namespace neural
