/*
 * Multiplies each frame by one out x in matrix, or by one weight per channel when both channel
 * counts equal the group count, then adds an optional bias. The constructor fixes the shapes,
 * set_weights_ fills them from the caller's iterator, and process_ needs SetMaxBufferSize first
 * because it writes into output_. process computes the same sum into a new matrix and leaves
 * output_ alone.
 */
#include "neural/conv1x1.h"

#include <stdexcept>

#include "neural/block_product.h"
#include "neural/conv1d.h"

namespace neural {

Conv1x1::Conv1x1(int inChannels, int outChannels, bool bias, int groups) {
  CheckGroups(inChannels, outChannels, groups);
  if (inChannels < 1 || outChannels < 1)
    throw std::runtime_error("Conv1x1 channel counts must be at least 1");
  groups_ = groups;
  doBias_ = bias;
  depthwise_ = inChannels == outChannels && inChannels == groups;
  if (depthwise_) {
    channels_ = inChannels;
    depthwiseWeight_.setZero(inChannels);
  } else {
    // Zeros matter with more than one group: set_weights_ visits only the blocks within a group,
    // yet the products run over the full matrix, so the entries between groups must stay 0.
    weight_.setZero(outChannels, inChannels);
  }
  if (bias) bias_.setZero(outChannels);
}

void Conv1x1::set_weights_(WeightIterator& weights) {
  if (depthwise_) {
    for (int c = 0; c < channels_; c++) depthwiseWeight_(c) = *(weights++);
  } else {
    ForEachGroupedWeight(get_in_channels(), get_out_channels(), groups_,
                         [&](int row, int col) { weight_(row, col) = *(weights++); });
  }
  if (doBias_)
    for (Eigen::Index i = 0; i < bias_.size(); i++) bias_(i) = *(weights++);
}

void Conv1x1::SetMaxBufferSize(int maxBufferSize) {
  output_.resize(get_out_channels(), maxBufferSize);
}

Eigen::MatrixXf Conv1x1::process(const Eigen::MatrixXf& input, int numFrames) const {
  Eigen::MatrixXf result;
  if (depthwise_)
    result = depthwiseWeight_.asDiagonal() * input.leftCols(numFrames);
  else
    result = weight_ * input.leftCols(numFrames);
  if (doBias_) result.colwise() += bias_;
  return result;
}

void Conv1x1::process_(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept {
  auto out = output_.leftCols(numFrames);
  if (depthwise_) {
    out.noalias() = depthwiseWeight_.asDiagonal() * input.leftCols(numFrames);
    if (doBias_) out.colwise() += bias_;
    return;
  }
  // The input may be a view into a taller matrix, so the step between columns is its outerStride,
  // not its row count.
  const block_product::Term term{weight_.data(), weight_.cols(), input.data(), input.outerStride()};
  block_product::Accumulate(out.data(), out.outerStride(), out.rows(), numFrames, &term, 1,
                            doBias_ ? bias_.data() : nullptr, nullptr, 0);
}

int64_t Conv1x1::NumWeightsFor(int inChannels, int outChannels, bool bias, int groups) {
  if (inChannels == outChannels && inChannels == groups)
    return inChannels + (bias ? outChannels : 0);
  // 4 inputs, 6 outputs, 2 groups and a bias give 6 * 4 / 2 + 6 = 18.
  return int64_t{outChannels} * inChannels / groups + (bias ? outChannels : 0);
}

}  // namespace neural
