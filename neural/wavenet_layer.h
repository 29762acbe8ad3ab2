#pragma once
// One residual WaveNet layer: a dilated convolution of the residual stream plus a 1x1 of the
// condition, an activation (plain, gated or blended), a residual 1x1 back onto the stream and a
// contribution to the layer array's head sum, with eight optional FiLM points.
//
// Built, weighted and sized on the loader thread; Process on the audio thread (no allocation).
// Signals are float matrices, one row per channel, one column per frame.

#include <array>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "neural/activations.h"
#include "neural/block_product.h"
#include "neural/conv1d.h"
#include "neural/conv1x1.h"
#include "neural/dsp_flags.h"
#include "neural/film.h"
#include "neural/gating_activations.h"
#include "neural/ring_buffer.h"
#include "neural/wavenet_params.h"

namespace neural::wavenet::detail {

// A signal kept channel by channel: one row per channel, each channel's frames one after another.
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

class Layer {
 public:
  // Throws std::invalid_argument for inconsistent 1x1 / FiLM settings; convolution and
  // activation errors pass through.
  explicit Layer(const LayerParams& params);

  // Order: conv, input mixin, layer 1x1, head 1x1, then each present FiLM in parameter order.
  void set_weights_(WeightIterator& weights);
  void SetMaxBufferSize(int maxBufferSize);

  // audio thread. input: channels x f, condition: condition_size x f.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
               const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  // audio thread. headSum (H x f) += this layer's head contribution of the last block.
  void AddHeadContribution(Eigen::Ref<Eigen::MatrixXf> headSum, int numFrames) const noexcept;
  // audio thread. Process, then AddHeadContribution; in the common case (no gating, no FiLM
  // around the activation, tanh) both run inside the convolution's block product.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
               const Eigen::Ref<const Eigen::MatrixXf>& condition,
               Eigen::Ref<Eigen::MatrixXf> headSum, int numFrames) noexcept;

  // Whether the layer can run on signals kept channel by channel (ProcessRows): every product a
  // plain matrix, no FiLM, and activations that do not depend on the channel.
  bool runs_on_channel_rows() const { return channelRows_; }
  // audio thread, on signals kept channel by channel. The caller writes the block's input
  // (channels x f) to InputSlot, then ProcessRows does Process and AddHeadContribution:
  // condition is condition_size x f (channel stride conditionStride), headSum H x f, and the
  // result goes to `output` (channels x f, channel stride outputStride), which is usually the
  // next layer's input slot.
  auto InputSlot(int numFrames) noexcept { return rowHistory_.Slot(numFrames); }
  void ProcessRows(const float* condition, long conditionStride, RowMatrix& headSum, float* output,
                   long outputStride, int numFrames) noexcept;

  auto GetOutputNextLayer(int numFrames) const { return output_next_layer.leftCols(numFrames); }
  bool has_direct_head() const { return directHead_; }
  int get_channels() const { return conv.get_in_channels(); }
  int get_condition_size() const { return input_mixin.get_in_channels(); }
  int get_kernel_size() const { return conv.get_kernel_size(); }
  int get_dilation() const { return conv.get_dilation(); }

 private:
  enum FilmPoint {
    kConvPre,
    kConvPost,
    kInputMixinPre,
    kInputMixinPost,
    kActivationPre,
    kActivationPost,
    kLayer1x1Post,
    kHead1x1Post,
    kFilmPoints
  };

  void ComputeZ(const Eigen::Ref<const Eigen::MatrixXf>& input,
                const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames,
                const block_product::Epilogue& epilogue) noexcept;
  void Activate(const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  void ComputeOutputs(const Eigen::Ref<const Eigen::MatrixXf>& input,
                      const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  void ActivateRows(int numFrames) noexcept;

  Conv1D conv;
  Conv1x1 input_mixin;
  std::optional<Conv1x1> layer1x1;
  std::optional<Conv1x1> head1x1;
  Eigen::MatrixXf z;                  // W x max frames; the activated signal in its first rows
  Eigen::MatrixXf output_next_layer;  // channels x max frames
  Eigen::MatrixXf output_head;        // H x max frames
  activations::Activation::Ptr activation;
  GatingMode gating_mode;
  int bottleneck;
  bool directHead_ = false;
  std::optional<gating_activations::GatingActivation> gating;
  std::optional<gating_activations::BlendingActivation> blending;
  std::array<std::optional<FiLM>, kFilmPoints> films;

  // Convolution taps and input mixin summed in one block product, and the residual 1x1 added
  // onto the input in another, whenever no FiLM sits between them and nothing is depthwise.
  bool fusedInput_ = false;
  bool fusedResidual_ = false;
  // The activation the convolution's product applies in registers (kNone: Activate does it).
  block_product::Activation fusedActivation_ = block_product::Activation::kNone;
  std::vector<block_product::Term> terms_;  // kernel taps + mixin, refilled every block

  // The same layer on signals kept channel by channel: row-major copies of the weights, the
  // input history, and z with a channel stride of the block's frame count, so that each
  // activation runs over one contiguous stretch.
  bool channelRows_ = false;
  activations::Activation::Ptr secondaryActivation_;
  std::vector<RowMatrix> rowTaps_;
  RowMatrix rowMixin_, rowLayer1x1_, rowHead1x1_;
  RowRingBuffer rowHistory_;
  std::vector<float> rowZ_;  // W x f, then (blended) the C x f copy of the input half
  RowMatrix rowHead_;        // head 1x1 output, H x max frames
};

}  // namespace neural::wavenet::detail
