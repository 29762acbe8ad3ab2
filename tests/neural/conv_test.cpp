/*
 * Checks the two convolution layers against results worked out by hand and against a direct
 * evaluation of the sum. The hand-made cases number the weights so that an output value tells
 * which weight was read, which pins down the order of weights in a file. The long case streams a
 * signal through Conv1D in uneven blocks and compares it with Reference, whose taps are measured
 * from the same layer by impulses. Weights are set first, then the maximum block size, and only
 * then is a block processed and its output read.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nam_fixtures.h"
#include "neural/conv1d.h"
#include "neural/conv1x1.h"

namespace neural {
namespace {

// Direct evaluation: out(t) = bias + sum_k tap_k * in(t - dilation * (K - 1 - k)).
Eigen::MatrixXf Reference(const std::vector<Eigen::MatrixXf>& taps, const Eigen::VectorXf& bias,
                          int dilation, const Eigen::MatrixXf& input) {
  const int kernel = static_cast<int>(taps.size());
  Eigen::MatrixXf out(taps[0].rows(), input.cols());
  for (Eigen::Index t = 0; t < input.cols(); t++) {
    // An empty bias vector stands for a layer without bias, so the sum starts from zeros.
    Eigen::VectorXf sum = bias.size() ? bias : Eigen::VectorXf::Zero(taps[0].rows());
    for (int k = 0; k < kernel; k++) {
      // The last tap reads the current frame and tap 0 the oldest: with 3 taps and dilation 4,
      // they read t - 8, t - 4 and t. Frames before the start count as silence and are skipped.
      const Eigen::Index source = t - static_cast<Eigen::Index>(dilation) * (kernel - 1 - k);
      if (source >= 0) sum += taps[static_cast<size_t>(k)] * input.col(source);
    }
    out.col(t) = sum;
  }
  return out;
}

TEST(Convolution, GroupedWeightsFillDiagonalBlocksInFileOrder) {
  // in 4, out 4, groups 2, kernel 2: per group, per out row, per in column, per tap.
  std::vector<float> weights(2 * 2 * 2 * 2 + 4);
  // Weight i holds i + 1, so the 16 taps are 1 to 16 and the four biases 17 to 20.
  for (size_t i = 0; i < weights.size(); i++) weights[i] = static_cast<float>(i + 1);
  WeightIterator it = weights.cbegin();
  Conv1D conv(4, 4, 2, 1, 1, 2);
  conv.set_weights_(it);
  // set_weights_ advances the caller's iterator, so reaching the end shows that it consumed
  // exactly the weights given.
  EXPECT_EQ(it, weights.cend());
  EXPECT_EQ(conv.get_num_weights(), static_cast<long>(weights.size()));
  EXPECT_FALSE(conv.is_depthwise());
  conv.SetMaxBufferSize(1);
  // Impulse on input channel 1 at frame 0: tap 1 (current frame) column 1.
  Eigen::MatrixXf impulse = Eigen::MatrixXf::Zero(4, 1);
  impulse(1, 0) = 1.0f;
  conv.Process(impulse, 1);
  // group 0, row 0, column 1, tap 1 is value 4; row 1 is value 8; bias 17, 18.
  EXPECT_EQ(conv.GetOutput(1)(0, 0), 4.0f + 17.0f);
  EXPECT_EQ(conv.GetOutput(1)(1, 0), 8.0f + 18.0f);
  EXPECT_EQ(conv.GetOutput(1)(2, 0), 19.0f);  // other group: bias only
}

TEST(Convolution, DepthwiseModeReadsKernelValuesPerChannel) {
  Conv1D conv(3, 3, 2, 0, 1, 3);
  EXPECT_TRUE(conv.is_depthwise());
  // Two taps per channel, the older first: channel 2 has 5 and 6. With an input of ones it gives 6
  // at frame 0, where the older tap still meets silence, and 5 + 6 = 11 at frame 1.
  const std::vector<float> weights = {1, 2, 3, 4, 5, 6};
  WeightIterator it = weights.cbegin();
  conv.set_weights_(it);
  EXPECT_EQ(conv.get_num_weights(), 6);
  conv.SetMaxBufferSize(2);
  Eigen::MatrixXf in = Eigen::MatrixXf::Ones(3, 2);
  conv.Process(in, 2);
  // Frame 0 sees only the current tap; frame 1 both.
  EXPECT_EQ(conv.GetOutput(2)(2, 0), 6.0f);
  EXPECT_EQ(conv.GetOutput(2)(2, 1), 11.0f);
}

TEST(Convolution, SizesThatGroupsDoNotDivideAreRefused) {
  struct Case {
    int in, out, groups;
    const char* message;
  } cases[] = {
      {3, 4, 2, "in_channels (3) must be divisible by numGroups (2)"},
      {4, 3, 2, "out_channels (3) must be divisible by numGroups (2)"},
      {4, 4, 0, "numGroups (0) must be at least 1"},
  };
  for (const auto& c : cases) {
    // Both layers must refuse the sizes with the same words. Zero groups has to be caught ahead of
    // the divisibility checks, which would otherwise divide by zero.
    for (int which = 0; which < 2; which++) {
      try {
        if (which == 0)
          Conv1D(c.in, c.out, 2, 1, 1, c.groups);
        else
          Conv1x1(c.in, c.out, true, c.groups);
        FAIL() << c.message;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(Convolution, BlockedProcessingMatchesDirectEvaluationAcrossRewinds) {
  for (const int kernel : {1, 2, 3}) {
    for (const int dilation : {1, 4}) {
      Conv1D conv(2, 3, kernel, 1, dilation, 1);
      const auto weights =
          testing::RandomWeights(static_cast<size_t>(conv.get_num_weights()), 0.5f, 7);
      WeightIterator it = weights.cbegin();
      conv.set_weights_(it);
      const int maxBlock = 8;
      conv.SetMaxBufferSize(maxBlock);
      const Eigen::MatrixXf input = Eigen::MatrixXf::Random(2, 203);
      Eigen::MatrixXf blocked(3, input.cols());
      // One round is 35 frames, so 203 frames take five rounds and then 8, 1, 7, 8, 3 and a last
      // block cut down to 1. No block exceeds the maximum of 8.
      const int schedule[] = {8, 1, 7, 8, 3, 8};
      for (Eigen::Index done = 0, step = 0; done < input.cols(); step++) {
        const int n =
            static_cast<int>(std::min<Eigen::Index>(schedule[step % 6], input.cols() - done));
        const Eigen::MatrixXf block = input.middleCols(done, n);
        conv.Process(block, n);
        blocked.middleCols(done, n) = conv.GetOutput(n);
        done += n;
      }
      // Rebuild the taps through the stateless form to get the reference's view of them.
      std::vector<Eigen::MatrixXf> taps;
      for (int k = 0; k < kernel; k++) {
        // Just wide enough for one output frame: with 3 taps and dilation 4 it has 9 columns, and
        // an impulse in column 0, 4 or 8 meets tap 0, 1 or 2.
        Eigen::MatrixXf unit = Eigen::MatrixXf::Zero(2, 1 + dilation * (kernel - 1));
        Eigen::MatrixXf column(3, 1);
        Eigen::MatrixXf tap(3, 2);
        for (int c = 0; c < 2; c++) {
          unit.setZero();
          unit(c, dilation * k) = 1.0f;
          // Computes only the frame at the last column and writes it to column 0 of the output.
          // The result is one column of the tap plus the bias, which is removed further down.
          conv.process_(unit, column, dilation * (kernel - 1), 1, 0);
          tap.col(c) = column.col(0);
        }
        taps.push_back(tap);
      }
      // A silent input leaves the bias alone, which gives both the amount to subtract from each
      // measured tap and the bias for Reference.
      Eigen::MatrixXf zero = Eigen::MatrixXf::Zero(2, 1 + dilation * (kernel - 1));
      Eigen::MatrixXf biasColumn(3, 1);
      conv.process_(zero, biasColumn, dilation * (kernel - 1), 1, 0);
      for (auto& tap : taps) tap.colwise() -= biasColumn.col(0);
      const Eigen::MatrixXf expected = Reference(taps, biasColumn.col(0), dilation, input);
      EXPECT_TRUE(blocked.isApprox(expected, 1e-5f))
          << "kernel " << kernel << " dilation " << dilation;
    }
  }
}

TEST(Convolution, PointwiseLayerMixesChannelsWithBias) {
  Conv1x1 conv(2, 2, true, 1);
  // The matrix is read row by row, then the bias. An input of ones gives 1 + 2 + 10 = 13 and 3 + 4
  // + 20 = 27.
  const std::vector<float> weights = {1, 2, 3, 4, 10, 20};
  WeightIterator it = weights.cbegin();
  conv.set_weights_(it);
  EXPECT_EQ(Conv1x1::NumWeightsFor(2, 2, true, 1), 6);
  Eigen::MatrixXf in(2, 1);
  in << 1, 1;
  conv.SetMaxBufferSize(4);
  conv.process_(in, 1);
  EXPECT_EQ(conv.GetOutput(1)(0, 0), 13.0f);
  EXPECT_EQ(conv.GetOutput(1)(1, 0), 27.0f);
  // The returned matrix must agree with what process_ left in the layer's own output.
  EXPECT_TRUE(conv.process(in, 1).isApprox(conv.GetOutput(1)));
}

}  // namespace
}  // namespace neural
