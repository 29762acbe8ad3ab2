#pragma once
// A WaveNet layer array (input rechannel, a stack of residual layers, head rechannel of the
// summed head contributions) and the optional post-stack head.
// Built, weighted and sized on the loader thread; Process on the audio thread.

#include <vector>

#include <Eigen/Core>

#include "neural/activations.h"
#include "neural/conv1d.h"
#include "neural/conv1x1.h"
#include "neural/dsp_flags.h"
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
  // audio thread. The input is the preceding array's last layer output, and the head sum starts
  // as a copy of its head output.
  void Process(LayerArray& previous, const Eigen::Ref<const Eigen::MatrixXf>& condition,
               int numFrames) noexcept;

  auto GetHeadOutputs(int numFrames) {
    if (rowHeadRechannel_)
      columnHeadOutputs_.leftCols(numFrames) = rowHeadOutputs_.leftCols(numFrames);
    return rowHeadRechannel_ ? columnHeadOutputs_.leftCols(numFrames)
                             : head_rechannel.GetOutput(numFrames);
  }

 private:
  void ProcessInner(const Eigen::Ref<const Eigen::MatrixXf>& input,
                    const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;

  // Runs the layers on channel rows: input is input_size x f with channel stride inputStride.
  void ProcessRows(const float* input, long inputStride,
                   const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;

  Conv1x1 rechannel;
  std::vector<Layer> layers;
  Eigen::MatrixXf head_inputs;  // H x max frames: the head sum
  Conv1D head_rechannel;
  int head_channels;

  // When every layer can, the layers run on signals kept channel by channel, where each product
  // fills whole SIMD packets with frames whatever the channel count; the array's inputs and
  // outputs are converted once per block where the neighbour keeps another order. A head
  // rechannel of kernel size 1 (the usual) runs on channel rows too.
  bool channelRows_ = false;
  bool rowHeadRechannel_ = false;
  RowMatrix rowInput_, rowCondition_, rowRechannelWeight_, rowHeadSum_, rowLast_;
  RowMatrix rowHeadWeight_, rowHeadOutputs_;
  Eigen::MatrixXf columnInput_;        // a channel-row predecessor's output for the column form
  Eigen::MatrixXf columnHeadOutputs_;  // head output, converted when asked for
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
