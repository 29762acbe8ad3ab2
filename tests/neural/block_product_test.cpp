// The block product against plain Eigen arithmetic, over row counts that take every register
// tile shape, the narrower packet of left-over rows and the scalar tail, with strided inputs,
// aliasing addend and the epilogue.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <Eigen/Dense>

#include "neural/block_product.h"

namespace neural::block_product {
namespace {

TEST(BlockProduct, MatchesPlainMatrixArithmeticForEveryTileShape) {
  for (const long rows : {1L, 3L, 4L, 6L, 8L, 12L, 13L, 16L, 24L, 32L, 40L, 70L})
    for (const long frames : {1L, 5L, 7L, 17L, 23L, 64L})
      for (const Activation activation :
           {Activation::kNone, Activation::kTanh, Activation::kFastTanh}) {
        // Two terms of different depth; the second reads every other column of a wider matrix.
        const Eigen::MatrixXf w0 = Eigen::MatrixXf::Random(rows, 5),
                              w1 = Eigen::MatrixXf::Random(rows, 3);
        const Eigen::MatrixXf x0 = Eigen::MatrixXf::Random(5, frames);
        const Eigen::MatrixXf wide = Eigen::MatrixXf::Random(6, frames);  // x1 = its top 3 rows
        const Eigen::VectorXf bias = Eigen::VectorXf::Random(rows);
        const Eigen::MatrixXf addend = Eigen::MatrixXf::Random(rows, frames);
        const Eigen::MatrixXf sumBefore = Eigen::MatrixXf::Random(rows, frames);

        Eigen::MatrixXf expected = w0 * x0 + w1 * wide.topRows(3) + addend;
        expected.colwise() += bias;
        if (activation == Activation::kTanh) expected = expected.array().tanh().matrix();
        if (activation == Activation::kFastTanh) expected = expected.array().tanh().matrix();

        const Term terms[] = {{w0.data(), 5, x0.data(), 5}, {w1.data(), 3, wide.data(), 6}};
        Eigen::MatrixXf out = addend;  // in place over the addend
        Eigen::MatrixXf sum = sumBefore;
        Accumulate(out.data(), rows, rows, frames, terms, 2, bias.data(), out.data(), rows,
                   {activation, sum.data(), rows});
        // The rational fast tanh differs from tanh by up to about 1e-2.
        const float tolerance = activation == Activation::kFastTanh ? 2e-2f : 1e-4f;
        EXPECT_LE((out - expected).cwiseAbs().maxCoeff(), tolerance) << rows << " x " << frames;
        EXPECT_LE((sum - sumBefore - out).cwiseAbs().maxCoeff(), 1e-5f) << rows << " x " << frames;
      }
}

// Signals kept channel by channel: the same sums over row-major matrices, with a history that
// is wider than the block (its channel stride is not the frame count).
TEST(BlockProduct, ChannelRowsMatchPlainMatrixArithmetic) {
  using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  for (const long channels : {1L, 2L, 3L, 5L, 7L, 8L, 10L, 12L, 14L, 16L, 20L, 33L})
    for (const long frames : {1L, 7L, 16L, 64L})
      for (const Activation activation : {Activation::kNone, Activation::kTanh}) {
        const RowMatrix w0 = RowMatrix::Random(channels, 4), w1 = RowMatrix::Random(channels, 2);
        const RowMatrix history = RowMatrix::Random(4, frames + 9);
        const RowMatrix x0 = history.middleCols(3, frames);
        const RowMatrix x1 = RowMatrix::Random(2, frames);
        const Eigen::VectorXf bias = Eigen::VectorXf::Random(channels);
        const RowMatrix addend = RowMatrix::Random(channels, frames);
        const RowMatrix sumBefore = RowMatrix::Random(channels, frames + 1);

        RowMatrix expected = w0 * x0 + w1 * x1 + addend;
        expected.colwise() += bias;
        if (activation == Activation::kTanh) expected = expected.array().tanh().matrix();

        const Term terms[] = {ChannelRowsTerm(w0.data(), 4, history.data() + 3, frames + 9),
                              ChannelRowsTerm(w1.data(), 2, x1.data(), frames)};
        RowMatrix out = addend;
        RowMatrix sum = sumBefore;
        AccumulateChannelRows(out.data(), frames, channels, frames, terms, 2, bias.data(),
                              out.data(), frames, {activation, sum.data(), frames + 1});
        EXPECT_LE((out - expected).cwiseAbs().maxCoeff(), 1e-4f) << channels << " x " << frames;
        const RowMatrix added = sum.leftCols(frames) - sumBefore.leftCols(frames);
        EXPECT_LE((added - out).cwiseAbs().maxCoeff(), 1e-5f) << channels << " x " << frames;
        EXPECT_EQ(sum.col(frames), sumBefore.col(frames)) << channels << " x " << frames;
      }
}

// A mixer in the epilogue gives the very floats of the two products run one after the other,
// for results of one tile and of several, with a mixer of fewer and of more channels than the
// result it reads, and with the result itself not stored.
TEST(BlockProduct, ChannelRowsMixerMatchesTheSeparateProduct) {
  using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  for (const long channels : {1L, 2L, 3L, 5L, 6L, 8L, 10L, 12L, 13L, 16L})
    for (const long frames : {1L, 7L, 23L, 64L, 80L})
      for (const long mixed : {channels, channels + 3, (channels + 1) / 2})
        for (const Activation activation : {Activation::kNone, Activation::kTanh}) {
          const RowMatrix w0 = RowMatrix::Random(channels, 3);
          const RowMatrix x0 = RowMatrix::Random(3, frames);
          const Eigen::VectorXf bias = Eigen::VectorXf::Random(channels);
          const long depth = std::min(channels, mixed);
          const RowMatrix mixWeight = RowMatrix::Random(mixed, depth);
          const Eigen::VectorXf mixBias = Eigen::VectorXf::Random(mixed);
          const RowMatrix mixAddend = RowMatrix::Random(mixed, frames + 2);
          const Term term = ChannelRowsTerm(w0.data(), 3, x0.data(), frames);

          RowMatrix result(channels, frames), expected(mixed, frames);
          AccumulateChannelRows(result.data(), frames, channels, frames, &term, 1, bias.data(),
                                nullptr, 0, {activation});
          const Term mixTerm = ChannelRowsTerm(mixWeight.data(), depth, result.data(), frames);
          AccumulateChannelRows(expected.data(), frames, mixed, frames, &mixTerm, 1, mixBias.data(),
                                mixAddend.data(), frames + 2);

          RowMatrix mixedResult(channels, frames), out(mixed, frames);
          const Mixer mixer{mixWeight.data(), depth,      mixed,      mixBias.data(),
                            mixAddend.data(), frames + 2, out.data(), frames};
          AccumulateChannelRows(mixedResult.data(), frames, channels, frames, &term, 1, bias.data(),
                                nullptr, 0, {activation, nullptr, 0, &mixer});
          EXPECT_EQ(mixedResult, result) << channels << " x " << frames << " mixed " << mixed;
          EXPECT_EQ(out, expected) << channels << " x " << frames << " mixed " << mixed;
          // Only mixed: nothing else is written.
          out.setZero();
          AccumulateChannelRows(nullptr, frames, channels, frames, &term, 1, bias.data(), nullptr,
                                0, {activation, nullptr, 0, &mixer});
          EXPECT_EQ(out, expected) << channels << " x " << frames << " mixed " << mixed;
        }
}

}  // namespace
}  // namespace neural::block_product
