/*
 * Checks ConvNet models loaded from JSON for the weights they need, the history they reach back
 * over, the samples they compute and the files they refuse. The numeric test walks the weight list
 * in file order and evaluates each block in double precision, feeding its result to the next
 * block, then compares the head's output with the model's. The refusal tests start from a file
 * that is good and spoil one thing at a time, so the expected message can be tied to that one
 * change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "nam_fixtures.h"
#include "neural/convnet.h"
#include "neural/get_dsp.h"

namespace neural {
namespace {

TEST(ConvNetModel, PrewarmCoversTheDilationsAndBatchnormReadsItsStatistics) {
  auto model = get_dsp(testing::ConvNetFile(3, {1, 2, 4, 8}, true, "Tanh", 1));
  // One current frame plus the sum of the dilations: 1 + 1 + 2 + 4 + 8 = 16.
  EXPECT_EQ(model->GetPrewarmSamples(), 16);
  // Per block: 2 * 3 * c_in taps, then 4 * 3 + 1 statistics; head 3 + 1.
  EXPECT_EQ(convnet::NumWeightsFor(1, 1, 3, 4, true, 1), (6 + 13) + 3 * (18 + 13) + 4);
  // Without batch norm each block has one bias per channel in place of the 13 statistics: 9 + 3 *
  // 21 + 4 = 76 weights, against 116 with it.
  EXPECT_EQ(convnet::NumWeightsFor(1, 1, 3, 4, false, 1), (6 + 3) + 3 * (18 + 3) + 4);
}

TEST(ConvNetModel, ConstantInputSettlesAfterTheReceptiveField) {
  auto model = get_dsp(testing::ConvNetFile(4, {1, 2, 4}, false, "ReLU", 2));
  model->ResetAndPrewarm(48000, 16);
  const auto out = testing::Render(*model, std::vector<double>(64, 0.5), {16});
  // The dilations add up to 7, so frame 7 is the first whose whole history lies inside the
  // constant input. Earlier frames still see the zeros from the prewarm.
  for (size_t t = 8; t < out.size(); t++) EXPECT_DOUBLE_EQ(out[t], out[7]) << t;
}

// The model's output against the blocks written out in double precision, straight from the
// file's weights: widths past one 16-lane packet (a partial packet after full ones), with and
// without the normalisation, in blocks that split the 8-frame tiles.
TEST(ConvNetModel, TanhBlocksOfEveryWidthComputeTheirDefinition) {
  // 20 channels are one full packet and 4 left over, 16 are exactly one packet, and 9 are less
  // than one.
  for (const int channels : {20, 16, 9}) {
    for (const bool batchnorm : {true, false}) {
      const std::vector<int> dilations = {1, 3, 2};
      const auto file = testing::ConvNetFile(channels, dilations, batchnorm, "Tanh", 11);
      const auto weights = file.at("weights").get<std::vector<double>>();
      const size_t prewarm = 16;  // beyond the receptive field of 7: the blocks settle on zeros
      std::vector<double> input(300);
      // The squared time makes the sine sweep upwards, so neighbouring frames differ and a wrong
      // delay shows in the output.
      for (size_t t = 0; t < input.size(); t++) input[t] = 0.8 * std::sin(0.05 * double(t * t));
      // signal[c][t] of each block's input, the first `prewarm` frames zero.
      std::vector<std::vector<double>> signal(1, std::vector<double>(prewarm, 0.0));
      signal[0].insert(signal[0].end(), input.begin(), input.end());
      // Cursor into the weight list. Each block moves it past its taps and then past its
      // statistics or biases, so at the end it points at the head's weights.
      size_t w = 0;
      for (const int dilation : dilations) {
        const size_t in = signal.size(), frames = signal[0].size();
        std::vector<std::vector<double>> next(static_cast<size_t>(channels),
                                              std::vector<double>(frames, 0.0));
        for (size_t o = 0; o < next.size(); o++)
          for (size_t i = 0; i < in; i++) {
            // Taps are ordered by output channel, then input channel, with the delayed tap before
            // the current one.
            const double earlier = weights[w + (o * in + i) * 2],
                         current = weights[w + (o * in + i) * 2 + 1];
            for (size_t t = 0; t < frames; t++)
              next[o][t] +=
                  current * signal[i][t] +
                  (t >= size_t(dilation) ? earlier * signal[i][t - size_t(dilation)] : 0.0);
          }
        w += next.size() * in * 2;
        const size_t c = next.size();
        for (size_t o = 0; o < c; o++)
          for (double& v : next[o]) {
            // The statistics are c means, c variances, c scales and c offsets, followed by one
            // epsilon shared by all channels. With 9 channels the epsilon is at w + 36 and the
            // cursor moves on by 37.
            if (batchnorm)
              v = (v - weights[w + o]) / std::sqrt(weights[w + c + o] + weights[w + 4 * c]) *
                      weights[w + 2 * c + o] +
                  weights[w + 3 * c + o];
            else
              v += weights[w + o];
            v = std::tanh(v);
          }
        w += batchnorm ? 4 * c + 1 : c;
        signal = std::move(next);
      }
      auto model = get_dsp(file);
      model->ResetAndPrewarm(48000, 64);
      const auto out = testing::Render(*model, input, {64, 37, 5, 1, 19});
      for (size_t t = 0; t < input.size(); t++) {
        // The head has one weight per channel and then its bias, hence the index just past the
        // channels.
        double expected = weights[w + signal.size()];
        // Skips the leading zero frames, which play the part of the model's prewarm, so frame t
        // lines up with input sample t.
        for (size_t c = 0; c < signal.size(); c++)
          expected += weights[w + c] * signal[c][prewarm + t];
        ASSERT_NEAR(out[t], expected, 1e-5) << channels << " channels, frame " << t;
      }
    }
  }
}

TEST(ConvNetModel, BatchnormStatisticsThatWouldPlayNaNsOrInfinitiesAreRefused) {
  // One channel, one block: taps 0-1, then mean 2, variance 3, weight 4, bias 5, epsilon 6.
  const auto good = testing::ConvNetFile(1, {1}, true, "ReLU", 4);
  // The normalisation divides by the root of variance plus epsilon. A sum of -0.04 has no real
  // root and a sum of 0 divides by zero. In the last case the root is about 4e-23, which lifts a
  // weight of 3e38 far past the largest float. A negative epsilon is refused even where the sum
  // stays positive.
  struct Case {
    float variance, weight, epsilon;
    const char* message;  // nullptr: loads and plays finite numbers
  } cases[] = {
      {0.0f, 0.5f, 1e-5f, nullptr},
      {0.25f, 0.5f, 0.0f, nullptr},
      {-0.05f, 0.5f, 0.01f,
       "ConvNet batch norm needs variances and an epsilon of at least 0, not both 0."},
      {0.5f, 0.5f, -1e-5f,
       "ConvNet batch norm needs variances and an epsilon of at least 0, not both 0."},
      {0.0f, 0.5f, 0.0f,
       "ConvNet batch norm needs variances and an epsilon of at least 0, not both 0."},
      {0.0f, 3e38f, 1e-45f, "ConvNet batch norm scales beyond the float range."},
  };
  for (const auto& c : cases) {
    auto file = good;
    file["weights"][3] = c.variance;
    file["weights"][4] = c.weight;
    file["weights"][6] = c.epsilon;
    if (c.message) {
      EXPECT_EQ(testing::LoadError(file), c.message) << c.variance << " " << c.epsilon;
      continue;
    }
    auto model = get_dsp(file);
    model->ResetAndPrewarm(48000, 64);
    for (const double sample : testing::Render(*model, testing::TestSignal(256, 1), {64}))
      ASSERT_TRUE(std::isfinite(sample)) << c.variance << " " << c.epsilon;
  }
}

TEST(ConvNetModel, MalformedConfigurationsAreRefusedBeforeBuilding) {
  const auto good = testing::ConvNetFile(2, {1, 2}, false, "Tanh", 3);
  // Here 19: the first block has 4 taps and 2 biases, the second 8 and 2, and the head 2 weights
  // and a bias.
  const size_t count = good["weights"].size();
  struct Case {
    const char* what;
    nlohmann::json config;
    size_t weights;
    std::string message;
  };
  // Copies the good configuration and changes one key. A null value removes the key instead of
  // storing null, which is how the cases for missing keys are made.
  auto config = [&](const char* key, nlohmann::json value) {
    auto c = good["config"];
    if (value.is_null())
      c.erase(key);
    else
      c[key] = std::move(value);
    return c;
  };
  // Apart from the first two cases the weight count is that of the good file, so the configuration
  // alone is at fault. Two groups fail although there are 2 channels, because the first block
  // reads the single input channel.
  const Case cases[] = {
      {"one too many", good["config"], count + 1,
       "Didn't touch all the weights when initializing ConvNet"},
      {"one too few", good["config"], count - 1,
       "ConvNet model has " + std::to_string(count - 1) + " weights but its configuration needs " +
           std::to_string(count) + "."},
      {"empty dilations", config("dilations", nlohmann::json::array()), count,
       "ConvNet needs at least one dilation."},
      {"zero dilation", config("dilations", {1, 0}), count,
       "ConvNet dilations must be between 1 and 65536."},
      {"huge dilation", config("dilations", {1, 1 << 30}), count,
       "ConvNet dilations must be between 1 and 65536."},
      // Beyond int: neither converted undefinedly nor wrapped round to a dilation of 1.
      {"dilation beyond int", config("dilations", {1, 1e12}), count,
       "ConvNet config: integer out of range"},
      {"dilation wrapping to one", config("dilations", {1, int64_t{1} << 32 | 1}), count,
       "ConvNet config: integer out of range"},
      {"zero channels", config("channels", 0), count,
       "ConvNet config: \"channels\" must be between 1 and 4096."},
      {"zero groups", config("groups", 0), count,
       "ConvNet config: \"groups\" must be between 1 and 4096."},
      {"groups not dividing", config("groups", 2), count,
       "in_channels (1) must be divisible by numGroups (2)"},
      {"no activation", config("activation", nullptr), count,
       "ConvNet config is missing \"activation\"."},
      {"unknown activation", config("activation", "Swish"), count,
       "Unknown activation type: Swish"},
      {"no batchnorm key", config("batchnorm", nullptr), count,
       "ConvNet config is missing \"batchnorm\"."},
      {"PReLU slope beyond float",
       config("activation", {{"type", "PReLU"}, {"negative_slopes", {0.1, 1e39}}}), count,
       "PReLU \"negative_slopes\" is beyond the float range."},
  };
  for (const auto& c : cases) {
    try {
      get_dsp(testing::ModelFile("ConvNet", c.config, std::vector<float>(c.weights, 0.1f)));
      FAIL() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
  // Checked apart from the table because the JSON library's type_error does not derive from
  // std::runtime_error, so the handler above would not catch it.
  EXPECT_THROW(get_dsp(testing::ModelFile("ConvNet", config("dilations", "wide"), {})),
               nlohmann::json::type_error);
}

}  // namespace
}  // namespace neural
