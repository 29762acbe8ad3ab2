#pragma once
// "ConvNet": dilated convolution blocks of kernel size 2, each with an optional batch
// normalisation and an activation, then a pointwise head.

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "neural/activations.h"
#include "neural/block_product.h"
#include "neural/buffer.h"
#include "neural/conv1d.h"
#include "neural/dsp_flags.h"
#include "neural/registry.h"
#include "neural/ring_buffer.h"

namespace neural::convnet {

// Running statistics folded into one scale and offset per channel at load time.
class BatchNorm {
 public:
  BatchNorm() = default;
  // Reads dim running means, dim variances, dim weights, dim biases and one epsilon.
  BatchNorm(int dim, WeightIterator& weights);
  // audio thread
  void process_(Eigen::Ref<Eigen::MatrixXf> x, long iStart, long iEnd) const noexcept;
  const Eigen::VectorXf& scale() const { return scale_; }
  const Eigen::VectorXf& offset() const { return offset_; }

 private:
  Eigen::VectorXf scale_;
  Eigen::VectorXf offset_;
};

// A convolution of kernel size 2 and its normalisation and activation in one block product:
// the normalisation's scale is folded into the taps and its offset into the bias at load time,
// and a tanh is applied to each tile while it is still in registers, so the block's output is
// written once. Depthwise convolutions keep the convolution's own diagonal path.
class ConvNetBlock {
 public:
  void set_weights_(int inChannels, int outChannels, int dilation, bool batchnorm,
                    const activations::ActivationConfig& activation, int groups,
                    WeightIterator& weights);
  void SetMaxBufferSize(int maxBufferSize);
  // Whether the block reads its input from its own history, where the stage before writes it
  // straight into InputSlot(): one copy less per block. Depthwise blocks read a matrix.
  bool ReadsHistory() const { return !conv_.is_depthwise(); }
  // audio thread. The numFrames columns of the history that the block's next input goes to.
  auto InputSlot(int numFrames) noexcept { return history_.Slot(numFrames); }
  // audio thread. Runs the block on numFrames frames, writing them to out (column stride the
  // output channel count): a block that reads its history takes the input already written to
  // InputSlot(), a depthwise one the matrix `input`.
  template <class Derived>
  void Process(const Eigen::MatrixBase<Derived>& input, float* out, int numFrames) noexcept {
    if (conv_.is_depthwise()) {
      conv_.Process(input, numFrames);
      FinishDepthwise(out, numFrames);
    } else {
      Convolve(out, numFrames);
    }
  }
  int get_out_channels() const { return conv_.get_out_channels(); }

 private:
  void Convolve(float* out, int numFrames) noexcept;
  void FinishDepthwise(float* out, int numFrames) noexcept;

  Conv1D conv_;
  BatchNorm batchnorm_;
  bool hasBatchnorm_ = false;
  activations::Activation::Ptr activation_;
  // The activation the product applies itself; kNone leaves it to activation_.
  block_product::Activation fusedActivation_ = block_product::Activation::kNone;
  Eigen::MatrixXf taps_[2];  // out x in, normalisation folded in
  Eigen::VectorXf bias_;     // out, normalisation folded in
  RingBuffer history_;
  Eigen::MatrixXf output_;  // depthwise only: the normalisation and activation work here
};

class _Head {
 public:
  _Head() = default;
  _Head(int inChannels, int outChannels, WeightIterator& weights);
  // audio thread
  template <class In, class Out>
  void process_(const Eigen::MatrixBase<In>& input, Eigen::MatrixBase<Out>& output) const noexcept {
    output.noalias() = weight_ * input;
    output.colwise() += bias_;
  }

 private:
  Eigen::MatrixXf weight_;
  Eigen::VectorXf bias_;
};

class ConvNet : public Buffer {
 public:
  // Throws when the weight count does not match the configuration.
  ConvNet(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
          bool batchnorm, const activations::ActivationConfig& activation,
          const std::vector<float>& weights, double expectedSampleRate, int groups = 1);

  void process(double** input, double** output, int numFrames) override;
  int GetPrewarmSamples() override { return prewarmSamples_; }
  void SetMaxBufferSize(int maxBufferSize) override;

 private:
  void ProcessBlock(double** input, double** output, int numFrames) noexcept;

  std::vector<ConvNetBlock> blocks_;
  // Each block's output, for a block whose successor is depthwise and for the last (channels x
  // max buffer size); the first block's input (in_channels x max buffer size).
  std::vector<Eigen::MatrixXf> blockOutputs_;
  Eigen::MatrixXf blockInput_;
  Eigen::MatrixXf headOutput_;  // out_channels x max buffer size
  _Head head_;
  int prewarmSamples_ = 0;
};

struct ConvNetConfig : ModelConfig {
  int channels = 1;
  std::vector<int> dilations;
  bool batchnorm = false;
  activations::ActivationConfig activation;
  int groups = 1;
  int in_channels = 1;
  int out_channels = 1;
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
  int64_t KeptWeightCount(int64_t provided) const override;
};

ConvNetConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
int64_t NumWeightsFor(int inChannels, int outChannels, int channels, size_t blockCount,
                      bool batchnorm, int groups);

}  // namespace neural::convnet
