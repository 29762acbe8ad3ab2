/*
 * Computes one residual layer of the network in either of two storage forms. The column form runs
 * ComputeZ, Activate and ComputeOutputs and leaves its results in z, output_next_layer and
 * output_head; ProcessRows does the same work on channel-by-channel data and writes into buffers
 * handed in by the caller. The constructor works out which steps may be merged into one block
 * product, and the processing calls follow those flags. Weights and SetMaxBufferSize must come
 * before the first block. Both forms keep an input history of their own, so a running stream has
 * to stay with one form.
 */
#include "neural/wavenet_layer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace neural::wavenet::detail {
namespace {

// A null result becomes an exception here, on the loader thread, so the noexcept processing code
// can dereference the pointer unchecked.
activations::Activation::Ptr MakeActivation(const activations::ActivationConfig& config) {
  auto activation = activations::Activation::get_activation(config);
  if (!activation) throw std::runtime_error("WaveNet layer activation is not available.");
  return activation;
}

// The signal itself, or its modulated copy when the FiLM point exists.
Eigen::Ref<const Eigen::MatrixXf> Modulated(std::optional<FiLM>& film,
                                            const Eigen::Ref<const Eigen::MatrixXf>& signal,
                                            const Eigen::Ref<const Eigen::MatrixXf>& condition,
                                            int numFrames) noexcept {
  // The signal itself stays unmodified in both cases: the residual sum reads the raw input again
  // later in the block, and further FiLM points read the raw condition.
  if (!film) return signal;
  film->Process(signal, condition, numFrames);
  return film->GetOutput(numFrames);
}

// Block is a view such as z.leftCols(numFrames), so passing it by value copies no samples and
// Process_ writes through to the matrix behind it.
template <class Block>
void ModulateInPlace(std::optional<FiLM>& film, Block block,
                     const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept {
  if (film) film->Process_(block, condition, numFrames);
}

// A per-channel activation reads the channel from an element's place in a frame-by-frame store.
bool DependsOnChannel(const activations::Activation::Ptr& activation) {
  // A null pointer gives false, which lets the constructor pass secondaryActivation_ even when a
  // layer without gating has left it unset.
  return activation && dynamic_cast<const activations::ActivationPReLU*>(activation.get());
}

}  // namespace

// Validates the 1x1 settings first, then creates the FiLMs, and derives the fusion flags last
// because they depend on which FiLMs exist.
Layer::Layer(const LayerParams& p)
    : conv(p.channels, p.conv_out_channels(), p.kernel_size, 1, p.dilation, p.groups_input),
      input_mixin(p.condition_size, p.conv_out_channels(), false, p.groups_input_mixin),
      activation(MakeActivation(p.activation)),
      gating_mode(p.gating_mode),
      bottleneck(p.bottleneck) {
  // Without this 1x1 nothing can bring the bottleneck back to the stream's width: bottleneck 8
  // with channels 16 is refused, 16 with 16 is accepted.
  if (p.layer1x1.active) {
    layer1x1.emplace(p.bottleneck, p.channels, true, p.layer1x1.groups);
  } else if (p.bottleneck != p.channels) {
    throw std::invalid_argument("When layer1x1.active is false, bottleneck (" +
                                std::to_string(p.bottleneck) + ") must equal channels (" +
                                std::to_string(p.channels) + ")");
  } else if (p.layer1x1_post_film.active) {
    throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
  }
  if (p.head1x1.active)
    head1x1.emplace(p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);
  else if (p.head1x1_post_film.active)
    throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");
  // True when z as a whole is the head contribution. ComputeOutputs then leaves output_head
  // unwritten, and AddHeadContribution reads z instead.
  directHead_ = !p.head1x1.active && p.gating_mode == GatingMode::NONE;
  if (p.gating_mode == GatingMode::GATED)
    gating.emplace(activation, MakeActivation(p.secondary_activation), p.bottleneck);
  else if (p.gating_mode == GatingMode::BLENDED)
    blending.emplace(activation, MakeActivation(p.secondary_activation), p.bottleneck);

  const int w = p.conv_out_channels();
  // Both tables follow the order of FilmPoint, and set_weights_ reads the FiLM weights in that
  // order too. The width is the row count of the signal at that point: the pre-activation FiLM
  // covers the full convolution output, the post-activation one just the bottleneck rows that
  // gating or blending leaves.
  const _FiLMParams* params[kFilmPoints] = {&p.conv_pre_film,        &p.conv_post_film,
                                            &p.input_mixin_pre_film, &p.input_mixin_post_film,
                                            &p.activation_pre_film,  &p.activation_post_film,
                                            &p.layer1x1_post_film,   &p.head1x1_post_film};
  const int widths[kFilmPoints] = {p.channels,   w,          p.condition_size,      w, w,
                                   p.bottleneck, p.channels, p.head1x1.out_channels};
  for (int i = 0; i < kFilmPoints; i++) {
    if (!params[i]->active) continue;
    if (i == kLayer1x1Post && !layer1x1) continue;
    if (i == kHead1x1Post && !head1x1) continue;
    films[static_cast<size_t>(i)].emplace(p.condition_size, widths[i], params[i]->shift,
                                          params[i]->groups);
  }

  // FiLMs after the convolution or the mixin prevent the merge, because they must change one
  // summand before the sum. FiLMs in front of them do not, as they merely alter what the products
  // read.
  fusedInput_ = !conv.is_depthwise() && !input_mixin.is_depthwise() && !films[kConvPost] &&
                !films[kInputMixinPost];
  fusedResidual_ = layer1x1 && !layer1x1->is_depthwise() && !films[kLayer1x1Post];
  // One term per kernel tap plus one for the mixin, so kernel size 3 gives 4. Sizing it here lets
  // the audio thread refill the entries without allocating.
  if (fusedInput_) terms_.resize(static_cast<size_t>(p.kernel_size) + 1);
  // Only the exact tanh kinds: a lookup table installed under "Tanh" is another class and keeps
  // its own apply.
  if (fusedInput_ && gating_mode == GatingMode::NONE && !films[kActivationPre] &&
      !films[kActivationPost]) {
    // Process skips Activate when the activation is fused, which is why both FiLMs around it have
    // to be absent.
    if (typeid(*activation) == typeid(activations::ActivationTanh))
      fusedActivation_ = block_product::Activation::kTanh;
    else if (typeid(*activation) == typeid(activations::ActivationFastTanh))
      fusedActivation_ = block_product::Activation::kFastTanh;
  }
  // Used by the row form, which applies the second activation itself; the column form goes through
  // the gating or blending object.
  if (gating_mode != GatingMode::NONE)
    secondaryActivation_ = MakeActivation(p.secondary_activation);
  // ProcessRows makes no FiLM calls and has no depthwise branch, so a layer needing either stays
  // in column form. Requiring fusedInput_ also ensures that terms_ has its size.
  channelRows_ =
      fusedInput_ &&
      std::none_of(films.begin(), films.end(), [](const auto& f) { return f.has_value(); }) &&
      (!layer1x1 || !layer1x1->is_depthwise()) && (!head1x1 || !head1x1->is_depthwise()) &&
      !DependsOnChannel(activation) && !DependsOnChannel(secondaryActivation_);
}

// The iterator moves on through one shared sequence, so a part that takes too few or too many
// values shifts the weights of everything read after it.
void Layer::set_weights_(WeightIterator& weights) {
  conv.set_weights_(weights);
  input_mixin.set_weights_(weights);
  if (layer1x1) layer1x1->set_weights_(weights);
  if (head1x1) head1x1->set_weights_(weights);
  for (auto& film : films)
    if (film) film->set_weights_(weights);
  // The row form reads these copies and not the convolutions' own matrices, so they must be
  // refreshed whenever weights are loaded. Assigning to a RowMatrix does the reordering.
  if (!channelRows_) return;
  // Cleared first so that loading weights a second time replaces the taps and does not append to
  // them.
  rowTaps_.clear();
  for (int k = 0; k < conv.get_kernel_size(); k++) rowTaps_.emplace_back(conv.get_tap(k));
  rowMixin_ = input_mixin.get_weight();
  if (layer1x1) rowLayer1x1_ = layer1x1->get_weight();
  if (head1x1) rowHead1x1_ = head1x1->get_weight();
}

// Sizes the buffers that processing writes to, so a later numFrames must not exceed maxBufferSize.
// It also zeroes the layer's own signal matrices.
void Layer::SetMaxBufferSize(int maxBufferSize) {
  conv.SetMaxBufferSize(maxBufferSize);
  input_mixin.SetMaxBufferSize(maxBufferSize);
  z.setZero(conv.get_out_channels(), maxBufferSize);
  if (layer1x1) layer1x1->SetMaxBufferSize(maxBufferSize);
  output_next_layer.setZero(conv.get_in_channels(), maxBufferSize);
  output_head.setZero(head1x1 ? head1x1->get_out_channels() : bottleneck, maxBufferSize);
  if (head1x1) head1x1->SetMaxBufferSize(maxBufferSize);
  for (auto& film : films)
    if (film) film->SetMaxBufferSize(maxBufferSize);
  if (!channelRows_) return;
  // The distance of the oldest tap from the current frame: kernel size 3 with dilation 4 needs 8
  // earlier frames.
  rowHistory_.SetMaxLookback(static_cast<long>(conv.get_dilation()) * (conv.get_kernel_size() - 1));
  rowHistory_.Reset(conv.get_in_channels(), maxBufferSize);
  const long blendCopy = gating_mode == GatingMode::BLENDED ? bottleneck : 0;
  // Blending needs a third stretch for the signal before activation. With bottleneck 4, 8
  // convolution outputs and 64 frames that is (8 + 4) * 64 = 768 floats.
  rowZ_.assign(static_cast<size_t>((conv.get_out_channels() + blendCopy) * maxBufferSize), 0.0f);
  if (head1x1) rowHead_.setZero(head1x1->get_out_channels(), maxBufferSize);
}

void Layer::ProcessRows(const float* condition, long conditionStride, RowMatrix& headSum,
                        float* output, long outputStride, int numFrames) noexcept {
  using block_product::ChannelRowsTerm;
  const long frames = numFrames;
  // Lookback 0 is the block the caller has just written to InputSlot, which is why Advance must
  // wait until further down.
  const auto input = rowHistory_.Read(numFrames, 0);
  const int kernelSize = conv.get_kernel_size();
  for (int k = 0; k < kernelSize; k++) {
    // The first tap looks furthest back: kernel size 3 with dilation 2 reads 4, 2 and 0 frames
    // behind the current block.
    const auto block =
        rowHistory_.Read(numFrames, static_cast<long>(conv.get_dilation()) * (kernelSize - 1 - k));
    const auto& tap = rowTaps_[static_cast<size_t>(k)];
    terms_[static_cast<size_t>(k)] =
        ChannelRowsTerm(tap.data(), tap.cols(), block.data(), block.outerStride());
  }
  terms_.back() = ChannelRowsTerm(rowMixin_.data(), rowMixin_.cols(), condition, conditionStride);
  // z keeps a channel stride of `frames`: each activation below is one contiguous run.
  float* z = rowZ_.data();
  const bool activationInProduct = fusedActivation_ != block_product::Activation::kNone;
  // Needs directHead_ as well: with a head 1x1, the activated signal must still pass through that
  // product before it may be added to the sum.
  const bool headInProduct = activationInProduct && directHead_;
  // With the activation in the product, the residual 1x1 runs in it too.
  const bool mixerInProduct = activationInProduct && layer1x1;
  block_product::Mixer mixer;
  if (mixerInProduct)
    mixer = {.weight = rowLayer1x1_.data(),
             .depth = bottleneck,
             .channels = input.rows(),
             .bias = layer1x1->get_bias().data(),
             .addend = input.data(),
             .addendStride = input.outerStride(),
             .out = output,
             .outStride = outputStride};
  // Mixed and summed in the product, the activated signal is needed nowhere else.
  const bool zUnused = mixerInProduct && headInProduct;
  // When z is not stored, the later steps that would read it are skipped too: ActivateRows, the
  // separate residual product and both head branches each depend on a flag that is then off.
  block_product::AccumulateChannelRows(zUnused ? nullptr : z, frames, conv.get_out_channels(),
                                       frames, terms_.data(), kernelSize + 1,
                                       conv.get_bias().data(), nullptr, 0,
                                       {fusedActivation_, headInProduct ? headSum.data() : nullptr,
                                        headSum.outerStride(), mixerInProduct ? &mixer : nullptr});
  rowHistory_.Advance(numFrames);
  // Activates rowZ_ in place, so the products below read the finished signal from its first
  // bottleneck channels.
  if (!activationInProduct) ActivateRows(numFrames);

  if (layer1x1 && !mixerInProduct) {
    const auto term = ChannelRowsTerm(rowLayer1x1_.data(), bottleneck, z, frames);
    block_product::AccumulateChannelRows(output, outputStride, input.rows(), frames, &term, 1,
                                         layer1x1->get_bias().data(), input.data(),
                                         input.outerStride());
  } else if (!layer1x1) {
    // With no residual 1x1 the stream passes through unchanged; the activated signal reaches the
    // head sum alone.
    Eigen::Map<RowMatrix, 0, Eigen::OuterStride<>>(output, input.rows(), frames,
                                                   Eigen::OuterStride<>(outputStride)) = input;
  }
  if (head1x1) {
    const auto term = ChannelRowsTerm(rowHead1x1_.data(), bottleneck, z, frames);
    // The epilogue adds the result to headSum in the same pass that stores it in rowHead_.
    block_product::AccumulateChannelRows(
        rowHead_.data(), rowHead_.outerStride(), rowHead_.rows(), frames, &term, 1,
        head1x1->get_bias().data(), nullptr, 0,
        {block_product::Activation::kNone, headSum.data(), headSum.outerStride()});
  } else if (!headInProduct) {
    // When gated or blended, z still holds the second half behind the first, so the map takes the
    // leading bottleneck channels and leaves the rest out.
    headSum.leftCols(numFrames) += Eigen::Map<const RowMatrix>(z, bottleneck, frames);
  }
}

// Works on contiguous stretches of rowZ_. With bottleneck 4 and 64 frames, floats 0 to 255 are the
// signal, 256 to 511 the gate or blend factor, and 512 to 767 the blend's copy of the signal. The
// offsets follow numFrames, not the maximum block size, so they must match the stride ProcessRows
// used.
void Layer::ActivateRows(int numFrames) noexcept {
  float* z = rowZ_.data();
  const long half = static_cast<long>(bottleneck) * numFrames;
  switch (gating_mode) {
    case GatingMode::NONE:
      activation->apply(z, static_cast<long>(conv.get_out_channels()) * numFrames);
      break;
    case GatingMode::GATED:
      activation->apply(z, half);
      secondaryActivation_->apply(z + half, half);
      Eigen::Map<Eigen::ArrayXf>(z, half) *= Eigen::Map<const Eigen::ArrayXf>(z + half, half);
      break;
    case GatingMode::BLENDED: {
      Eigen::Map<Eigen::ArrayXf> activated(z, half), alpha(z + half, half), x(z + 2 * half, half);
      // Copied before the activation overwrites the signal in place, because the mix below needs
      // both versions.
      x = activated;
      activation->apply(z, half);
      secondaryActivation_->apply(z + half, half);
      // A factor of 1 gives the activated signal, 0 the signal before activation. For example
      // alpha 0.25, activated 0.8 and x 2.0 give 0.2 + 1.5 = 1.7.
      activated = alpha * activated + (1.0f - alpha) * x;
      break;
    }
  }
}

// Leaves the head contribution in z or output_head for a later AddHeadContribution.
void Layer::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                    const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept {
  ComputeZ(input, condition, numFrames, {fusedActivation_, nullptr, 0});
  // A fused activation has already been applied to z inside ComputeZ; running Activate too would
  // apply it twice.
  if (fusedActivation_ == block_product::Activation::kNone) Activate(condition, numFrames);
  ComputeOutputs(input, condition, numFrames);
}

void Layer::Process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                    const Eigen::Ref<const Eigen::MatrixXf>& condition,
                    Eigen::Ref<Eigen::MatrixXf> headSum, int numFrames) noexcept {
  // The single pass needs both a fused activation and z as the direct head contribution. Otherwise
  // the two separate calls give the same result.
  if (fusedActivation_ == block_product::Activation::kNone || !directHead_) {
    Process(input, condition, numFrames);
    AddHeadContribution(headSum, numFrames);
    return;
  }
  ComputeZ(input, condition, numFrames, {fusedActivation_, headSum.data(), headSum.outerStride()});
  ComputeOutputs(input, condition, numFrames);
}

// Fills z with convolution plus mixin, already activated if the epilogue says so. The unfused path
// ignores the epilogue without losing anything: fusedActivation_ is set only together with
// fusedInput_, so there it carries neither an activation nor a head sum.
void Layer::ComputeZ(const Eigen::Ref<const Eigen::MatrixXf>& input,
                     const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames,
                     const block_product::Epilogue& epilogue) noexcept {
  const auto convInput = Modulated(films[kConvPre], input, condition, numFrames);
  const auto mixinInput = Modulated(films[kInputMixinPre], condition, condition, numFrames);
  if (fusedInput_) {
    auto& history = conv.get_history();
    // Equal stride and row count mean the frames lie without gaps and can be written as one run; a
    // view into a taller matrix has gaps.
    if (convInput.outerStride() == convInput.rows())
      history.WriteContiguous(convInput.data(), numFrames);
    else
      history.Write(convInput, numFrames);
    const int kernelSize = conv.get_kernel_size();
    for (int k = 0; k < kernelSize; k++) {
      const auto block =
          history.Read(numFrames, static_cast<long>(conv.get_dilation()) * (kernelSize - 1 - k));
      const auto& tap = conv.get_tap(k);
      terms_[static_cast<size_t>(k)] = {tap.data(), tap.cols(), block.data(), block.outerStride()};
    }
    const auto& mix = input_mixin.get_weight();
    terms_.back() = {mix.data(), mix.cols(), mixinInput.data(), mixinInput.outerStride()};
    block_product::Accumulate(z.data(), z.rows(), z.rows(), numFrames, terms_.data(),
                              kernelSize + 1, conv.get_bias().data(), nullptr, 0, epilogue);
    // The terms point into the history relative to the current block, so it moves on only after
    // the product has read them.
    history.Advance(numFrames);
    return;
  }
  conv.Process(convInput, numFrames);
  ModulateInPlace(films[kConvPost], conv.GetOutput(numFrames), condition, numFrames);
  input_mixin.process_(mixinInput, numFrames);
  ModulateInPlace(films[kInputMixinPost], input_mixin.GetOutput(numFrames), condition, numFrames);
  // Kept apart until here so that each summand could be modulated on its own.
  z.leftCols(numFrames) = conv.GetOutput(numFrames) + input_mixin.GetOutput(numFrames);
}

void Layer::Activate(const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept {
  ModulateInPlace(films[kActivationPre], z.leftCols(numFrames), condition, numFrames);
  // A view into z, so gating and blending write their result over the first rows of their own
  // input.
  auto activated = z.topRows(bottleneck).leftCols(numFrames);
  switch (gating_mode) {
    case GatingMode::NONE:
      activation->apply(z.data(), z.rows() * numFrames);
      break;
    case GatingMode::GATED:
      gating->apply(z.leftCols(numFrames), activated);
      break;
    case GatingMode::BLENDED:
      blending->apply(z.leftCols(numFrames), activated);
      break;
  }
  ModulateInPlace(films[kActivationPost], activated, condition, numFrames);
}

void Layer::ComputeOutputs(const Eigen::Ref<const Eigen::MatrixXf>& input,
                           const Eigen::Ref<const Eigen::MatrixXf>& condition,
                           int numFrames) noexcept {
  const auto activated = z.topRows(bottleneck).leftCols(numFrames);
  if (fusedResidual_) {
    const auto& weight = layer1x1->get_weight();
    // The stride is z.rows() and not bottleneck, since gated or blended z has more rows per frame
    // than the activated part.
    const block_product::Term term{weight.data(), weight.cols(), activated.data(), z.rows()};
    // Computes input + weight * activated + bias in one pass, with the input as the addend.
    block_product::Accumulate(output_next_layer.data(), output_next_layer.rows(),
                              output_next_layer.rows(), numFrames, &term, 1,
                              layer1x1->get_bias().data(), input.data(), input.outerStride());
  } else if (layer1x1) {
    layer1x1->process_(activated, numFrames);
    ModulateInPlace(films[kLayer1x1Post], layer1x1->GetOutput(numFrames), condition, numFrames);
    output_next_layer.leftCols(numFrames) =
        input.leftCols(numFrames) + layer1x1->GetOutput(numFrames);
  } else {
    output_next_layer.leftCols(numFrames) = input.leftCols(numFrames);
  }

  if (head1x1) {
    head1x1->process_(activated, numFrames);
    ModulateInPlace(films[kHead1x1Post], head1x1->GetOutput(numFrames), condition, numFrames);
    output_head.leftCols(numFrames) = head1x1->GetOutput(numFrames);
  } else if (!directHead_) {
    // Reached with gating or blending and no head 1x1: just the bottleneck rows of z belong to the
    // head.
    output_head.leftCols(numFrames) = activated;
  }
}

// Valid after the Process overload without headSum and for the same numFrames. The overload with
// headSum has already added the contribution, so calling this as well would count it twice.
void Layer::AddHeadContribution(Eigen::Ref<Eigen::MatrixXf> headSum, int numFrames) const noexcept {
  if (directHead_)
    headSum.leftCols(numFrames) += z.leftCols(numFrames);
  else
    headSum.leftCols(numFrames) += output_head.leftCols(numFrames);
}

}  // namespace neural::wavenet::detail
