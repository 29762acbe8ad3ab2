/*
 * Checks Linear models built by get_dsp from generated files, mainly that the direct and the
 * partitioned FFT path give the same result. The first test pins down how the kernel is split, and
 * later ones play signals through both paths and compare them with each other, with the kernel
 * itself or with silence. Models are reset with a rate and block size before they are played. The
 * last test covers refused configurations and the names of implementations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/linear.h"

namespace neural {
namespace {

using testing::LinearFile;
using testing::Render;
using testing::TestSignal;

// Throws std::bad_cast for a model of another type. The reference is valid only while the caller's
// pointer owns the model.
Linear& AsLinear(const std::unique_ptr<DSP>& model) {
  return dynamic_cast<Linear&>(*model);
}

TEST(LinearModel, PartitionSizesFollowTheReceptiveField) {
  // "auto" changes to FFT above 256 taps, and names match in either letter case. The head takes
  // the first partition's worth of taps and the partitions cover the rest, rounded up: 2049 - 512
  // = 1537 taps need 4 partitions of 512. With 100 taps the head holds them all and no partition
  // is left.
  struct Case {
    int receptiveField;
    const char* implementation;
    LinearImplementation resolved;
    int partition, head, partitions;
  } cases[] = {
      {256, "auto", LinearImplementation::Direct, 0, 0, 0},
      {257, "auto", LinearImplementation::PartitionedFFT, 256, 256, 1},
      {2048, "auto", LinearImplementation::PartitionedFFT, 256, 256, 7},
      {2049, "Partitioned-FFT", LinearImplementation::PartitionedFFT, 512, 512, 4},
      {8193, "FFT", LinearImplementation::PartitionedFFT, 1024, 1024, 8},
      {100, "fft", LinearImplementation::PartitionedFFT, 256, 100, 0},
      {4000, "Legacy", LinearImplementation::Direct, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto model = get_dsp(LinearFile(c.receptiveField, true, 1, c.implementation));
    auto& linear = AsLinear(model);
    EXPECT_EQ(linear.GetResolvedImplementation(), c.resolved) << c.receptiveField;
    // Direct models have no partitions to compare, so the zeros in their rows are not checked.
    if (c.resolved == LinearImplementation::PartitionedFFT) {
      EXPECT_EQ(linear.GetFFTState()->PartitionSize(), c.partition) << c.receptiveField;
      EXPECT_EQ(linear.GetFFTState()->HeadLength(), c.head) << c.receptiveField;
      EXPECT_EQ(linear.GetFFTState()->PartitionCount(), c.partitions) << c.receptiveField;
    }
  }
}

TEST(LinearModel, FftAndDirectPathsAgreeAtPartitionBoundaries) {
  const auto input = TestSignal(20000, 3);
  for (const int rf : {257, 2048, 2049, 8193}) {
    auto direct = get_dsp(LinearFile(rf, true, 5, "direct"));
    auto fft = get_dsp(LinearFile(rf, true, 5, "fft"));
    direct->ResetAndPrewarm(48000, 64);
    fft->ResetAndPrewarm(48000, 64);
    // Uneven block sizes make calls end away from partition edges, where buffering errors would
    // show.
    const auto a = Render(*direct, input, {64, 13, 1, 50});
    const auto b = Render(*fft, input, {64, 13, 1, 50});
    double worst = 0, peak = 0;
    for (size_t i = 0; i < a.size(); i++) {
      worst = std::max(worst, std::fabs(a[i] - b[i]));
      peak = std::max(peak, std::fabs(a[i]));
    }
    // The tolerance is absolute for quiet output and grows with the peak above 1.
    EXPECT_LE(worst, 1e-5 * std::max(1.0, peak)) << "receptive field " << rf;
    // Two silent outputs would agree as well, so the signal must be audible.
    EXPECT_GT(peak, 0.05) << rf;
  }
}

TEST(LinearModel, ImpulseReproducesTheKernelOnBothPaths) {
  for (const char* implementation : {"direct", "fft"}) {
    const auto file = LinearFile(600, true, 9, implementation);
    auto model = get_dsp(file);
    model->ResetAndPrewarm(48000, 32);
    std::vector<double> impulse(700, 0.0);
    impulse[0] = 1.0;
    const auto out = Render(*model, impulse, {32, 5});
    const auto& w = file["weights"];
    // The bias follows the 600 taps, at index 600. It is added to each output sample, so it is all
    // that remains once the impulse has passed the last tap.
    const double bias = w[600].get<float>();
    for (size_t j = 0; j < 600; j++)
      EXPECT_NEAR(out[j], w[j].get<float>() + bias, 1e-6) << implementation << " tap " << j;
    for (size_t j = 600; j < 700; j++) EXPECT_NEAR(out[j], bias, 1e-6) << implementation;
  }
}

TEST(LinearModel, ResetClearsTheInputHistory) {
  for (const char* implementation : {"direct", "fft"}) {
    // Without a bias, cleared history gives exactly 0. Samples left over from before the reset
    // would reach into the first 299 outputs.
    auto model = get_dsp(LinearFile(300, false, 2, implementation));
    model->ResetAndPrewarm(48000, 64);
    Render(*model, TestSignal(1000, 1), {64});
    model->Reset(48000, 64);
    const auto silence = Render(*model, std::vector<double>(400, 0.0), {64});
    for (const double y : silence) ASSERT_EQ(y, 0.0) << implementation;
  }
}

TEST(LinearModel, ExtraOutputChannelsAreSilent) {
  auto file = LinearFile(8, false, 3);
  file["config"]["out_channels"] = 2;
  auto model = get_dsp(file);
  model->Reset(48000, 4);
  double in0[4] = {1, 0, 0, 0}, out0[4], out1[4] = {9, 9, 9, 9};
  double* in[] = {in0};
  double* out[] = {out0, out1};
  model->process(in, out, 4);
  EXPECT_NE(out0[0], 0.0);
  for (const double y : out1) EXPECT_EQ(y, 0.0);
}

// Apart from the wrong weight count in the last case, the weights fit the stated sizes where these
// are valid: 4 taps and a bias take 5, and without a bias 5 is one too many.
TEST(LinearModel, ConfigurationErrorsNameTheProblem) {
  struct Case {
    nlohmann::json config;
    size_t weights;
    std::string message;
  } cases[] = {
      {{{"receptive_field", 4}, {"bias", true}, {"implementation", "fast"}},
       5,
       "Unsupported Linear implementation: fast"},
      {{{"receptive_field", 0}, {"bias", false}},
       0,
       "Linear config: \"receptive_field\" must be between 1 and 262144."},
      {{{"receptive_field", 2000000000}, {"bias", false}},
       0,
       "Linear config: \"receptive_field\" must be between 1 and 262144."},
      {{{"bias", false}}, 0, "Linear config is missing \"receptive_field\"."},
      {{{"receptive_field", 4}}, 4, "Linear config is missing \"bias\"."},
      {{{"receptive_field", 4}, {"bias", false}},
       5,
       "Params vector does not match expected size based on architecture parameters"},
  };
  for (const auto& c : cases) {
    try {
      get_dsp(testing::ModelFile("Linear", c.config, std::vector<float>(c.weights, 0.1f)));
      FAIL() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(linear::implementation_to_string(LinearImplementation::PartitionedFFT), "fft");
  EXPECT_THROW(linear::implementation_to_string(static_cast<LinearImplementation>(7)),
               std::runtime_error);
}

}  // namespace
}  // namespace neural
