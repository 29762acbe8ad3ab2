#include "neural/wavenet_layer_array.h"

#include <algorithm>
#include <stdexcept>

#include "neural/model_limits.h"

namespace neural::wavenet::detail {

LayerArray::LayerArray(const LayerArrayParams& params)
    : rechannel(params.input_size, params.channels, false, 1),
      head_rechannel(params.head_sum_channels(), params.head_size, params.head_kernel_size,
                     params.head_bias ? 1 : 0, 1, 1),
      head_channels(params.head_sum_channels()) {
  layers.reserve(params.dilations.size());
  for (size_t i = 0; i < params.dilations.size(); i++) layers.emplace_back(params.layer(i));
  channelRows_ = !layers.empty() && !rechannel.is_depthwise() && std::all_of(layers.begin(), layers.end(), [](const Layer& l) {
    return l.runs_on_channel_rows();
  });
}

void LayerArray::set_weights_(WeightIterator& weights) {
  rechannel.set_weights_(weights);
  for (auto& layer : layers) layer.set_weights_(weights);
  head_rechannel.set_weights_(weights);
  if (channelRows_) rowRechannelWeight_ = rechannel.get_weight();
}

void LayerArray::SetMaxBufferSize(int maxBufferSize) {
  rechannel.SetMaxBufferSize(maxBufferSize);
  head_rechannel.SetMaxBufferSize(maxBufferSize);
  for (auto& layer : layers) layer.SetMaxBufferSize(maxBufferSize);
  head_inputs.setZero(head_channels, maxBufferSize);
  if (!channelRows_) return;
  rowInput_.setZero(rechannel.get_in_channels(), maxBufferSize);
  rowCondition_.setZero(layers.front().get_condition_size(), maxBufferSize);
  rowLast_.setZero(layers.back().get_channels(), maxBufferSize);
  rowHeadSum_.setZero(head_channels, maxBufferSize);
  rowOutputs_.setZero(layers.back().get_channels(), maxBufferSize);
}

long LayerArray::get_receptive_field() const {
  long total = head_rechannel.get_kernel_size() - 1;
  for (const auto& layer : layers)
    total += static_cast<long>(layer.get_kernel_size() - 1) * layer.get_dilation();
  return total;
}

int LayerArray::_get_channels() const {
  return layers.empty() ? 0 : layers.front().get_channels();
}

void LayerArray::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                         const Eigen::Ref<const Eigen::MatrixXf>& condition,
                         int numFrames) noexcept {
  if (channelRows_) {
    rowHeadSum_.leftCols(numFrames).setZero();
    ProcessRows(input, condition, numFrames);
    return;
  }
  head_inputs.leftCols(numFrames).setZero();
  ProcessInner(input, condition, numFrames);
}

void LayerArray::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                         const Eigen::Ref<const Eigen::MatrixXf>& condition,
                         const Eigen::Ref<const Eigen::MatrixXf>& headInputs,
                         int numFrames) noexcept {
  if (channelRows_) {
    rowHeadSum_.leftCols(numFrames) = headInputs.leftCols(numFrames);
    ProcessRows(input, condition, numFrames);
    return;
  }
  head_inputs.leftCols(numFrames) = headInputs.leftCols(numFrames);
  ProcessInner(input, condition, numFrames);
}

void LayerArray::ProcessRows(const Eigen::Ref<const Eigen::MatrixXf>& input,
                             const Eigen::Ref<const Eigen::MatrixXf>& condition,
                             int numFrames) noexcept {
  rowInput_.leftCols(numFrames) = input.leftCols(numFrames);
  rowCondition_.leftCols(numFrames) = condition.leftCols(numFrames);
  // Each result goes straight into the input history of the layer that reads it.
  auto first = layers.front().InputSlot(numFrames);
  const auto term = block_product::ChannelRowsTerm(
      rowRechannelWeight_.data(), rowRechannelWeight_.cols(), rowInput_.data(), rowInput_.cols());
  block_product::AccumulateChannelRows(first.data(), first.outerStride(), first.rows(), numFrames,
                                       &term, 1, nullptr, nullptr, 0);
  for (size_t i = 0; i < layers.size(); i++) {
    if (i + 1 < layers.size()) {
      auto next = layers[i + 1].InputSlot(numFrames);
      layers[i].ProcessRows(rowCondition_, rowHeadSum_, next.data(), next.outerStride(), numFrames);
    } else {
      layers[i].ProcessRows(rowCondition_, rowHeadSum_, rowLast_.data(), rowLast_.outerStride(),
                            numFrames);
    }
  }
  rowOutputs_.leftCols(numFrames) = rowLast_.leftCols(numFrames);
  head_inputs.leftCols(numFrames) = rowHeadSum_.leftCols(numFrames);
  head_rechannel.Process(head_inputs.leftCols(numFrames), numFrames);
}

void LayerArray::ProcessInner(const Eigen::Ref<const Eigen::MatrixXf>& input,
                              const Eigen::Ref<const Eigen::MatrixXf>& condition,
                              int numFrames) noexcept {
  rechannel.process_(input, numFrames);
  for (size_t i = 0; i < layers.size(); i++) {
    if (i == 0)
      layers[i].Process(rechannel.GetOutput(numFrames), condition, head_inputs, numFrames);
    else
      layers[i].Process(layers[i - 1].GetOutputNextLayer(numFrames), condition, head_inputs,
                        numFrames);
  }
  head_rechannel.Process(head_inputs.leftCols(numFrames), numFrames);
}

void Head::CheckParams(const HeadParams& params) {
  if (params.kernel_sizes.empty())
    throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
  for (const int k : params.kernel_sizes)
    if (k < 1) throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
  for (const int size : {params.in_channels, params.channels, params.out_channels})
    if (size < 1 || size > kMaxChannels)
      throw std::runtime_error("WaveNet Head: channel counts must be between 1 and " +
                               std::to_string(kMaxChannels));
  int64_t field = 0;
  for (const int k : params.kernel_sizes) field += k - 1;
  if (field > kMaxReceptiveField || params.kernel_sizes.size() > static_cast<size_t>(kMaxLayers))
    throw std::runtime_error("WaveNet Head: kernel_sizes are too long");
  if (!activations::Activation::get_activation(params.activation))
    throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
}

Head::Head(const HeadParams& params)
    : in_channels(params.in_channels), out_channels(params.out_channels) {
  CheckParams(params);
  const size_t n = params.kernel_sizes.size();
  convs.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const int in = i == 0 ? params.in_channels : params.channels;
    const int out = i + 1 == n ? params.out_channels : params.channels;
    convs.emplace_back(in, out, params.kernel_sizes[i], 1, 1, 1);
    activations_.push_back(activations::Activation::get_activation(params.activation));
  }
}

void Head::set_weights_(WeightIterator& weights) {
  for (auto& conv : convs) conv.set_weights_(weights);
}

void Head::SetMaxBufferSize(int maxBufferSize) {
  for (auto& conv : convs) conv.SetMaxBufferSize(maxBufferSize);
}

int Head::receptive_field() const {
  int total = 1;
  for (const auto& conv : convs) total += conv.get_kernel_size() - 1;
  return total;
}

void Head::process(Eigen::MatrixXf& input, int numFrames) noexcept {
  activations_[0]->apply(input.data(), input.rows() * numFrames);
  convs[0].Process(input.leftCols(numFrames), numFrames);
  for (size_t i = 1; i < convs.size(); i++) {
    auto previous = convs[i - 1].GetOutput(numFrames);
    activations_[i]->apply(previous.data(), previous.rows() * numFrames);
    convs[i].Process(previous, numFrames);
  }
}

}  // namespace neural::wavenet::detail
