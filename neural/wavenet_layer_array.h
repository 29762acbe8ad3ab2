#pragma once
// A WaveNet layer array (input rechannel, a stack of residual layers, head rechannel of the
// summed head contributions) and the optional post-stack head.
// Built, weighted and sized on the loader thread; Process on the audio thread.

#include <vector>

#include <Eigen/Dense>

#include "neural/activations.h"
#include "neural/conv1d.h"
#include "neural/conv1x1.h"
#include "neural/wavenet_layer.h"
#include "neural/wavenet_params.h"

namespace neural::wavenet::detail {

class LayerArray {
 public:
  explicit LayerArray(const LayerArrayParams& params);

  // Order: rechannel, each layer, head rechannel.
  void set_weights_(WeightIterator& weights);
  void SetMaxBufferSize(int maxBufferSize);
  long get_receptive_field() const;
  // Input width of the first layer's convolution; 0 without layers.
  int _get_channels() const;

  // audio thread. The head sum starts at zero.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
               const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  // audio thread. The head sum starts as a copy of headInputs (the preceding array's head output).
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
               const Eigen::Ref<const Eigen::MatrixXf>& condition,
               const Eigen::Ref<const Eigen::MatrixXf>& headInputs, int numFrames) noexcept;

  auto GetHeadOutputs(int numFrames) { return head_rechannel.GetOutput(numFrames); }
  // The last layer's residual output.
  auto GetLayerOutputs(int numFrames) const {
    return channelRows_ ? rowOutputs_.leftCols(numFrames)
                        : layers.back().GetOutputNextLayer(numFrames);
  }

 private:
  void ProcessInner(const Eigen::Ref<const Eigen::MatrixXf>& input,
                    const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;

  void ProcessRows(const Eigen::Ref<const Eigen::MatrixXf>& input,
                   const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;

  Conv1x1 rechannel;
  std::vector<Layer> layers;
  Eigen::MatrixXf head_inputs;  // H x max frames: the head sum
  Conv1D head_rechannel;
  int head_channels;

  // When every layer can, the layers run on signals kept channel by channel, where each product
  // fills whole SIMD packets with frames whatever the channel count; the array's inputs and
  // outputs are converted once per block.
  bool channelRows_ = false;
  RowMatrix rowInput_, rowCondition_, rowRechannelWeight_, rowHeadSum_, rowLast_;
  Eigen::MatrixXf rowOutputs_;  // the last layer's output, channels x max frames
};

class Head {
 public:
  // Throws "WaveNet Head: kernel_sizes must be non-empty", "WaveNet Head: kernel_sizes entries
  // must be >= 1" or "WaveNet Head: unsupported activation for post-stack head".
  explicit Head(const HeadParams& params);
  // The same checks without building anything.
  static void CheckParams(const HeadParams& params);

  void set_weights_(WeightIterator& weights);
  void SetMaxBufferSize(int maxBufferSize);
  int receptive_field() const;

  // audio thread. Activates input in place, then runs each convolution (activating the
  // previous one's output in place); the result is GetOutput.
  void process(Eigen::MatrixXf& input, int numFrames) noexcept;
  auto GetOutput(int numFrames) { return convs.back().GetOutput(numFrames); }

 private:
  std::vector<Conv1D> convs;
  std::vector<activations::Activation::Ptr> activations_;
  int in_channels;
  int out_channels;
};

}  // namespace neural::wavenet::detail
