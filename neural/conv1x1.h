#pragma once
// Pointwise channel mix (kernel size 1) with grouping, a depthwise mode and an optional bias.

#include <Eigen/Core>

#include "neural/dsp_flags.h"
#include "neural/model_limits.h"

namespace neural {

class Conv1x1 {
 public:
  Conv1x1() = default;
  // Throws when a channel count is not a multiple of groups.
  Conv1x1(int inChannels, int outChannels, bool bias, int groups);

  void set_weights_(WeightIterator& weights);
  // Sizes the member output (loader thread).
  void SetMaxBufferSize(int maxBufferSize);

  // Returns a new matrix: for loading-time use, never on the audio thread.
  Eigen::MatrixXf process(const Eigen::MatrixXf& input, int numFrames) const;
  // audio thread: result in GetOutput(numFrames).
  void process_(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept;
  auto GetOutput(int numFrames) { return output_.leftCols(numFrames); }

  int get_in_channels() const { return depthwise_ ? channels_ : static_cast<int>(weight_.cols()); }
  int get_out_channels() const { return depthwise_ ? channels_ : static_cast<int>(weight_.rows()); }
  bool is_depthwise() const { return depthwise_; }
  // out x in (not depthwise) and the bias, empty without one.
  const Eigen::MatrixXf& get_weight() const { return weight_; }
  const Eigen::VectorXf& get_bias() const { return bias_; }
  static int64_t NumWeightsFor(int inChannels, int outChannels, bool bias, int groups);

 private:
  Eigen::MatrixXf weight_;
  Eigen::VectorXf depthwiseWeight_;
  bool depthwise_ = false;
  int channels_ = 0;
  Eigen::VectorXf bias_;
  int groups_ = 1;
  Eigen::MatrixXf output_;
  bool doBias_ = false;
};

}  // namespace neural
