#pragma once
// Causal, dilated 1-D convolution over blocks of frames, with grouping, a depthwise mode
// (in == out == groups) and an optional bias. Keeps its own input history.
//
// Order of use: construct, set_weights_, SetMaxBufferSize (loader thread), then Process per
// block of at most the max buffer size (audio thread).

#include <vector>

#include <Eigen/Core>

#include "neural/block_product.h"
#include "neural/dsp_flags.h"
#include "neural/model_limits.h"
#include "neural/ring_buffer.h"

namespace neural {

class Conv1D {
 public:
  Conv1D() = default;
  Conv1D(int inChannels, int outChannels, int kernelSize, int bias, int dilation, int groups);

  // Throws when a channel count is not a multiple of groups, or a size is below 1.
  void set_size_(int inChannels, int outChannels, int kernelSize, bool doBias, int dilation,
                 int groups);
  // Weight layout: per group, per output row, per input column, per tap; then the bias.
  void set_weights_(WeightIterator& weights);
  void set_size_and_weights_(int inChannels, int outChannels, int kernelSize, int dilation,
                             bool doBias, int groups, WeightIterator& weights);
  // Sizes and clears the history and the output.
  void SetMaxBufferSize(int maxBufferSize);

  // audio thread. Convolves the next numFrames columns of input into GetOutput().
  template <class Derived>
  void Process(const Eigen::MatrixBase<Derived>& input, int numFrames) noexcept {
    history_.Write(input, numFrames);
    ConvolveHistory(numFrames);
  }
  // Stateless form: reads history from `input` (columns before iStart must exist).
  void process_(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long iStart, long ncols,
                long jStart) const;

  auto GetOutput(int numFrames) const { return output_.leftCols(numFrames); }
  auto GetOutput(int numFrames) { return output_.leftCols(numFrames); }

  long get_num_weights() const;
  int get_kernel_size() const {
    return depthwise_ ? static_cast<int>(depthwiseTaps_.size()) : static_cast<int>(taps_.size());
  }
  int get_in_channels() const;
  int get_out_channels() const;
  int get_dilation() const { return dilation_; }
  bool is_depthwise() const { return depthwise_; }
  // For callers that fuse the convolution into larger products (not depthwise): tap k is
  // out x in and multiplies the input lookback (kernel - 1 - k) x dilation frames back.
  const Eigen::MatrixXf& get_tap(int k) const { return taps_[static_cast<size_t>(k)]; }
  const Eigen::VectorXf& get_bias() const { return bias_; }
  RingBuffer& get_history() { return history_; }
  // Weight count of a layer of these sizes, computed without building it.
  static int64_t NumWeightsFor(int inChannels, int outChannels, int kernelSize, bool doBias,
                               int groups);

 private:
  void ConvolveHistory(int numFrames) noexcept;

  std::vector<Eigen::MatrixXf> taps_;
  std::vector<Eigen::VectorXf> depthwiseTaps_;
  std::vector<block_product::Term> terms_;  // one per tap, refilled every block
  bool depthwise_ = false;
  int channels_ = 0;
  Eigen::VectorXf bias_;
  int dilation_ = 1;
  int groups_ = 1;
  RingBuffer history_;
  Eigen::MatrixXf output_;
  int maxBufferSize_ = 0;
};

// Throws "in_channels (<n>) must be divisible by numGroups (<g>)" and the out_channels form.
void CheckGroups(int inChannels, int outChannels, int groups);

// Visits (row, column) of every weight of a grouped out x in matrix in the order a weight list
// holds them: group by group, then each output row, then each input column. Loading only.
template <class Visit>
void ForEachGroupedWeight(int inChannels, int outChannels, int groups, Visit&& visit) {
  const int outPerGroup = outChannels / groups;
  const int inPerGroup = inChannels / groups;
  for (int g = 0; g < groups; g++)
    for (int i = 0; i < outPerGroup; i++)
      for (int j = 0; j < inPerGroup; j++) visit(g * outPerGroup + i, g * inPerGroup + j);
}

}  // namespace neural
