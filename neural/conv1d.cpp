/*
 * Dilated one-dimensional convolution over matrices with one column per frame. set_size_ picks the
 * storage and set_weights_ fills it. After that there are two ways to run: ConvolveHistory reads
 * past frames from history_ and writes output_, which needs SetMaxBufferSize first, while process_
 * reads them straight from the caller's matrix and keeps no state. When every channel is its own
 * group, each tap is a vector of per-channel gains instead of a matrix.
 */
#include "neural/conv1d.h"

#include <stdexcept>
#include <string>

namespace neural {

void CheckGroups(int inChannels, int outChannels, int groups) {
  // Has to come first, as the remainders below are undefined for zero groups.
  if (groups < 1)
    throw std::runtime_error("numGroups (" + std::to_string(groups) + ") must be at least 1");
  if (inChannels % groups != 0)
    throw std::runtime_error("in_channels (" + std::to_string(inChannels) +
                             ") must be divisible by numGroups (" + std::to_string(groups) + ")");
  if (outChannels % groups != 0)
    throw std::runtime_error("out_channels (" + std::to_string(outChannels) +
                             ") must be divisible by numGroups (" + std::to_string(groups) + ")");
}

Conv1D::Conv1D(int inChannels, int outChannels, int kernelSize, int bias, int dilation,
               int groups) {
  set_size_(inChannels, outChannels, kernelSize, bias != 0, dilation, groups);
}

void Conv1D::set_size_(int inChannels, int outChannels, int kernelSize, bool doBias, int dilation,
                       int groups) {
  CheckGroups(inChannels, outChannels, groups);
  // Zero channels get through CheckGroups, because 0 divides evenly, and are refused here.
  if (inChannels < 1 || outChannels < 1 || kernelSize < 1 || dilation < 1)
    throw std::runtime_error("Conv1D sizes and dilation must be at least 1");
  groups_ = groups;
  dilation_ = dilation;
  depthwise_ = inChannels == outChannels && inChannels == groups;
  taps_.clear();
  depthwiseTaps_.clear();
  terms_.clear();
  if (depthwise_) {
    channels_ = inChannels;
    depthwiseTaps_.assign(static_cast<size_t>(kernelSize), Eigen::VectorXf::Zero(inChannels));
  } else {
    channels_ = 0;
    // Grouped taps are full matrices too; entries that set_weights_ does not visit stay zero.
    taps_.assign(static_cast<size_t>(kernelSize), Eigen::MatrixXf::Zero(outChannels, inChannels));
    // Sized here so that ConvolveHistory only has to assign the entries.
    terms_.assign(static_cast<size_t>(kernelSize), block_product::Term{});
  }
  if (doBias)
    bias_.setZero(outChannels);
  else
    bias_.resize(0);
}

// The stream holds all taps of one matrix entry together, oldest tap first, and the bias at the
// end. A depthwise layer with kernel size 3 takes its first three weights for channel 0.
void Conv1D::set_weights_(WeightIterator& weights) {
  const int kernelSize = get_kernel_size();
  if (depthwise_) {
    for (int c = 0; c < channels_; c++)
      for (int k = 0; k < kernelSize; k++) depthwiseTaps_[static_cast<size_t>(k)](c) = *(weights++);
  } else {
    ForEachGroupedWeight(get_in_channels(), get_out_channels(), groups_, [&](int row, int col) {
      for (int k = 0; k < kernelSize; k++) taps_[static_cast<size_t>(k)](row, col) = *(weights++);
    });
  }
  for (Eigen::Index i = 0; i < bias_.size(); i++) bias_(i) = *(weights++);
}

void Conv1D::set_size_and_weights_(int inChannels, int outChannels, int kernelSize, int dilation,
                                   bool doBias, int groups, WeightIterator& weights) {
  set_size_(inChannels, outChannels, kernelSize, doBias, dilation, groups);
  set_weights_(weights);
}

void Conv1D::SetMaxBufferSize(int maxBufferSize) {
  maxBufferSize_ = maxBufferSize;
  const int kernelSize = get_kernel_size();
  // The oldest tap looks back (kernelSize - 1) * dilation_ frames: kernel size 3 with dilation 4
  // needs 8.
  history_.SetMaxLookback(kernelSize > 0 ? static_cast<long>(kernelSize - 1) * dilation_ : 0);
  history_.Reset(get_in_channels(), maxBufferSize);
  output_.setZero(get_out_channels(), maxBufferSize);
}

// Expects the block to be in history_ already, and numFrames to be at most the size given to
// SetMaxBufferSize, since output_ has no more columns than that.
void Conv1D::ConvolveHistory(int numFrames) noexcept {
  auto out = output_.leftCols(numFrames);
  const int kernelSize = get_kernel_size();
  if (depthwise_) {
    out.setZero();
    for (int k = 0; k < kernelSize; k++) {
      const long lookback = static_cast<long>(dilation_) * (kernelSize - 1 - k);
      out.noalias() +=
          depthwiseTaps_[static_cast<size_t>(k)].asDiagonal() * history_.Read(numFrames, lookback);
    }
    if (bias_.size() > 0) out.colwise() += bias_;
  } else {
    for (int k = 0; k < kernelSize; k++) {
      // For kernel size 3 and dilation 4, taps 0, 1 and 2 look back 8, 4 and 0 frames.
      const long lookback = static_cast<long>(dilation_) * (kernelSize - 1 - k);
      const auto block = history_.Read(numFrames, lookback);
      const auto& tap = taps_[static_cast<size_t>(k)];
      // Rebuilt for every block, because the input pointer follows the history's position. The
      // weight stride stays 0, as a tap has exactly as many rows as the output.
      terms_[static_cast<size_t>(k)] = {tap.data(), tap.cols(), block.data(), block.outerStride()};
    }
    block_product::Accumulate(out.data(), out.outerStride(), out.rows(), numFrames, terms_.data(),
                              kernelSize, bias_.size() > 0 ? bias_.data() : nullptr, nullptr, 0);
  }
  // Comes last, since the lookbacks above are relative to the current block.
  history_.Advance(numFrames);
}

// Column iStart of input lines up with column jStart of output. The caller must supply (kernelSize
// - 1) * dilation_ columns before iStart, and the two matrices must not share storage, because the
// products are written with noalias.
void Conv1D::process_(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long iStart,
                      long ncols, long jStart) const {
  const int kernelSize = get_kernel_size();
  auto out = output.middleCols(jStart, ncols);
  for (int k = 0; k < kernelSize; k++) {
    const long offset = static_cast<long>(dilation_) * (k + 1 - kernelSize);
    const auto block = input.middleCols(iStart + offset, ncols);
    if (depthwise_) {
      // The first tap assigns, so old output needs no clearing.
      if (k == 0)
        out.noalias() = depthwiseTaps_[0].asDiagonal() * block;
      else
        out.noalias() += depthwiseTaps_[static_cast<size_t>(k)].asDiagonal() * block;
    } else {
      if (k == 0)
        out.noalias() = taps_[0] * block;
      else
        out.noalias() += taps_[static_cast<size_t>(k)] * block;
    }
  }
  if (bias_.size() > 0) out.colwise() += bias_;
}

long Conv1D::get_num_weights() const {
  const long kernelSize = get_kernel_size();
  if (depthwise_) return bias_.size() + kernelSize * channels_;
  // Multiplies before dividing, which keeps the count exact: 4 inputs, 6 outputs, 2 groups and
  // kernel size 3 give 72 / 2 = 36, plus 6 with a bias.
  return bias_.size() + kernelSize * get_out_channels() * get_in_channels() / groups_;
}

int Conv1D::get_in_channels() const {
  if (depthwise_) return channels_;
  return taps_.empty() ? 0 : static_cast<int>(taps_[0].cols());
}

int Conv1D::get_out_channels() const {
  if (depthwise_) return channels_;
  return taps_.empty() ? 0 : static_cast<int>(taps_[0].rows());
}

int64_t Conv1D::NumWeightsFor(int inChannels, int outChannels, int kernelSize, bool doBias,
                              int groups) {
  // Gives the same count as get_num_weights without building a layer; starting from int64_t keeps
  // the whole product in 64 bits. groups must not be zero.
  return (doBias ? outChannels : 0) + int64_t{kernelSize} * outChannels * inChannels / groups;
}

}  // namespace neural
