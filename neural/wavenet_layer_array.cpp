/*
 * Runs a chain of layers: a 1x1 widens the input, each layer passes its stream to the next and
 * adds to a shared head sum, and a final convolution turns that sum into the array's head output.
 * An array works in row form if its layers all can, otherwise in column form, and Process converts
 * where the two meet. An array fed by another starts from that one's head output and last stream,
 * so the earlier array must have processed the same block first. Head is a separate chain of
 * activations and convolutions.
 */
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
  // One layer without row support puts the whole array in column form, which avoids converting
  // between layers. An empty array is excluded because the row code uses layers.front() and
  // layers.back().
  channelRows_ = !layers.empty() && !rechannel.is_depthwise() &&
                 std::all_of(layers.begin(), layers.end(),
                             [](const Layer& layer) { return layer.runs_on_channel_rows(); });
  // With kernel size 1 the head convolution needs no past frames and reduces to one matrix
  // product, so the rows need no conversion for it.
  rowHeadRechannel_ = channelRows_ && head_rechannel.get_kernel_size() == 1;
}

// The order is part of the weight layout: rechannel, the layers from first to last, then the head
// convolution. The row-major copies are taken last, once the values are in place.
void LayerArray::set_weights_(WeightIterator& weights) {
  rechannel.set_weights_(weights);
  for (auto& layer : layers) layer.set_weights_(weights);
  head_rechannel.set_weights_(weights);
  if (channelRows_) rowRechannelWeight_ = rechannel.get_weight();
  if (rowHeadRechannel_) rowHeadWeight_ = head_rechannel.get_tap(0);
}

void LayerArray::SetMaxBufferSize(int maxBufferSize) {
  rechannel.SetMaxBufferSize(maxBufferSize);
  head_rechannel.SetMaxBufferSize(maxBufferSize);
  for (auto& layer : layers) layer.SetMaxBufferSize(maxBufferSize);
  // Needed in row form too: a head kernel longer than 1 still runs on columns and reads this
  // matrix.
  head_inputs.setZero(head_channels, maxBufferSize);
  // Receives the stream when the previous array is in row form and this one is not.
  columnInput_.setZero(rechannel.get_in_channels(), maxBufferSize);
  if (!channelRows_) return;
  rowInput_.setZero(rechannel.get_in_channels(), maxBufferSize);
  rowCondition_.setZero(layers.front().get_condition_size(), maxBufferSize);
  rowLast_.setZero(layers.back().get_channels(), maxBufferSize);
  rowHeadSum_.setZero(head_channels, maxBufferSize);
  if (!rowHeadRechannel_) return;
  rowHeadOutputs_.setZero(head_rechannel.get_out_channels(), maxBufferSize);
  columnHeadOutputs_.setZero(head_rechannel.get_out_channels(), maxBufferSize);
}

// Counts past frames without the current one. Kernel size 3 with dilations 1, 2 and 4 and a head
// kernel of 1 gives 0 + 2 + 4 + 8 = 14.
long LayerArray::get_receptive_field() const {
  long total = head_rechannel.get_kernel_size() - 1;
  for (const auto& layer : layers)
    total += static_cast<long>(layer.get_kernel_size() - 1) * layer.get_dilation();
  return total;
}

int LayerArray::_get_channels() const {
  return layers.empty() ? 0 : layers.front().get_channels();
}

namespace {

// A signal of one channel whose frames lie one after another reads the same in either order.
bool IsOneContiguousRow(const Eigen::Ref<const Eigen::MatrixXf>& signal) {
  // With a single frame the stride does not matter, since there is no second frame to step to.
  return signal.rows() == 1 && (signal.cols() <= 1 || signal.outerStride() == 1);
}

}  // namespace

// Entry for an array with no predecessor: the head sum starts at zero, and the layers then add to
// it.
void LayerArray::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                         const Eigen::Ref<const Eigen::MatrixXf>& condition,
                         int numFrames) noexcept {
  if (channelRows_) {
    rowHeadSum_.leftCols(numFrames).setZero();
    if (IsOneContiguousRow(input))
      ProcessRows(input.data(), input.cols(), condition, numFrames);
    else {
      // The assignment between the two storage orders does the reordering, here and in the similar
      // copies below.
      rowInput_.leftCols(numFrames) = input.leftCols(numFrames);
      ProcessRows(rowInput_.data(), rowInput_.cols(), condition, numFrames);
    }
    return;
  }
  head_inputs.leftCols(numFrames).setZero();
  ProcessInner(input, condition, numFrames);
}

// Continues from another array: its head output seeds this head sum, so its head size must equal
// head_channels here. The previous array must hold at least one layer, since the last layer's
// stream is the input.
void LayerArray::Process(LayerArray& previous, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                         int numFrames) noexcept {
  if (channelRows_) {
    // Between two row arrays with a head kernel of 1 the sum is handed over without a detour
    // through columns.
    if (previous.rowHeadRechannel_)
      rowHeadSum_.leftCols(numFrames) = previous.rowHeadOutputs_.leftCols(numFrames);
    else
      rowHeadSum_.leftCols(numFrames) = previous.GetHeadOutputs(numFrames);
    if (previous.channelRows_) {
      // The stride is the buffer's full width, the maximum block size, not numFrames.
      ProcessRows(previous.rowLast_.data(), previous.rowLast_.cols(), condition, numFrames);
    } else {
      rowInput_.leftCols(numFrames) = previous.layers.back().GetOutputNextLayer(numFrames);
      ProcessRows(rowInput_.data(), rowInput_.cols(), condition, numFrames);
    }
    return;
  }
  head_inputs.leftCols(numFrames) = previous.GetHeadOutputs(numFrames);
  if (previous.channelRows_) {
    columnInput_.leftCols(numFrames) = previous.rowLast_.leftCols(numFrames);
    ProcessInner(columnInput_.leftCols(numFrames), condition, numFrames);
  } else {
    ProcessInner(previous.layers.back().GetOutputNextLayer(numFrames), condition, numFrames);
  }
}

void LayerArray::ProcessRows(const float* input, long inputStride,
                             const Eigen::Ref<const Eigen::MatrixXf>& condition,
                             int numFrames) noexcept {
  // A one-channel condition without gaps is read where it lies; otherwise it is reordered once
  // here and shared by the layers.
  const float* conditionRows = condition.data();
  long conditionStride = condition.cols();
  if (!IsOneContiguousRow(condition)) {
    rowCondition_.leftCols(numFrames) = condition.leftCols(numFrames);
    conditionRows = rowCondition_.data();
    conditionStride = rowCondition_.cols();
  }
  // Each result goes straight into the input history of the layer that reads it.
  auto first = layers.front().InputSlot(numFrames);
  const auto term = block_product::ChannelRowsTerm(rowRechannelWeight_.data(),
                                                   rowRechannelWeight_.cols(), input, inputStride);
  // No bias is passed because the constructor builds rechannel without one.
  block_product::AccumulateChannelRows(first.data(), first.outerStride(), first.rows(), numFrames,
                                       &term, 1, nullptr, nullptr, 0);
  for (size_t i = 0; i < layers.size(); i++) {
    // The last layer has no successor, so its stream goes to rowLast_, where the next array picks
    // it up. A layer's slot must be filled before its own ProcessRows call, which the loop order
    // guarantees.
    auto output =
        i + 1 < layers.size() ? layers[i + 1].InputSlot(numFrames) : rowLast_.leftCols(numFrames);
    layers[i].ProcessRows(conditionRows, conditionStride, rowHeadSum_, output.data(),
                          output.outerStride(), numFrames);
  }
  if (rowHeadRechannel_) {
    const auto headTerm = block_product::ChannelRowsTerm(
        rowHeadWeight_.data(), rowHeadWeight_.cols(), rowHeadSum_.data(), rowHeadSum_.cols());
    const auto& bias = head_rechannel.get_bias();
    block_product::AccumulateChannelRows(rowHeadOutputs_.data(), rowHeadOutputs_.cols(),
                                         rowHeadOutputs_.rows(), numFrames, &headTerm, 1,
                                         bias.size() > 0 ? bias.data() : nullptr, nullptr, 0);
    return;
  }
  // A longer head kernel needs earlier frames, which head_rechannel keeps itself, so the sum is
  // converted to columns for it.
  head_inputs.leftCols(numFrames) = rowHeadSum_.leftCols(numFrames);
  head_rechannel.Process(head_inputs.leftCols(numFrames), numFrames);
}

// Expects head_inputs to be seeded by the caller, with zeros or the previous array's head output,
// because the layers only add to it.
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

// Throws std::runtime_error for unusable settings, before Head builds a convolution from them.
void Head::CheckParams(const HeadParams& params) {
  if (params.kernel_sizes.empty())
    throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
  for (const int k : params.kernel_sizes)
    if (k < 1) throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
  for (const int size : {params.in_channels, params.channels, params.out_channels})
    if (size < 1 || size > kMaxChannels)
      throw std::runtime_error("WaveNet Head: channel counts must be between 1 and " +
                               std::to_string(kMaxChannels));
  // Summed in 64 bits so that several huge kernel sizes cannot overflow before the comparison with
  // the limit.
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
    // The first convolution takes in_channels and the last gives out_channels. With 8 in, 16
    // channels, 1 out and three kernels the chain is 8 to 16, 16 to 16, 16 to 1; with one kernel
    // it is 8 to 1.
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

// Starts at 1 and so includes the current frame, unlike LayerArray::get_receptive_field: two
// kernels of size 3 give 1 + 2 + 2 = 5.
int Head::receptive_field() const {
  int total = 1;
  for (const auto& conv : convs) total += conv.get_kernel_size() - 1;
  return total;
}

// Overwrites input, since the first activation works in place; a caller must not expect the old
// values afterwards. The result is the last convolution's output, with no activation after it.
void Head::process(Eigen::MatrixXf& input, int numFrames) noexcept {
  activations_[0]->apply(input.data(), input.rows() * numFrames);
  convs[0].Process(input.leftCols(numFrames), numFrames);
  for (size_t i = 1; i < convs.size(); i++) {
    auto previous = convs[i - 1].GetOutput(numFrames);
    // Changes the previous convolution's output buffer in place, with nothing else in the chain
    // reading it afterwards.
    activations_[i]->apply(previous.data(), previous.rows() * numFrames);
    convs[i].Process(previous, numFrames);
  }
}

}  // namespace neural::wavenet::detail
