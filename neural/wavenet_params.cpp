/*
 * Validates the sizes of a layer array and counts the weights and per-frame multiply-adds of
 * layers, arrays and the post-stack head. The LayerArrayParams constructor stores its arguments
 * and then checks them, so a malformed configuration throws before an object exists. From then on
 * layer(i) joins the shared values with entry i of each list into a LayerParams, and the array
 * totals add up those layers between the input and head rechannels. The sizes of single
 * convolutions come from NumWeightsFor of Conv1D and Conv1x1, and one table of FiLM points serves
 * both the counts and the group checks.
 */
#include "neural/wavenet_params.h"

#include <stdexcept>
#include <string>

#include "neural/conv1d.h"
#include "neural/conv1x1.h"
#include "neural/model_limits.h"

namespace neural::wavenet {
namespace {

std::string Size(size_t n) {
  return std::to_string(n);
}

// The dilations list is the reference length, so each other list is compared with it and the
// message quotes both sizes. With 10 dilations and 9 gating modes it reads "dilations size (10)
// must match gating_modes size (9)".
void CheckLength(const char* what, size_t dilations, size_t other) {
  if (other != dilations)
    throw std::invalid_argument(std::string("LayerArrayParams: dilations size (") +
                                Size(dilations) + ") must match " + what + " size (" + Size(other) +
                                ")");
}

// Every size must be a usable count; the upper bounds keep buffers sized from a malformed file
// sane.
void CheckRange(const std::string& what, int64_t value, int64_t maxValue) {
  // Values arrive as int64_t, so an int or a list length is compared without narrowing. Both
  // bounds are inclusive: 1 and maxValue pass.
  if (value < 1) throw std::invalid_argument("LayerArrayParams: " + what + " must be >= 1");
  if (value > maxValue)
    throw std::invalid_argument("LayerArrayParams: " + what +
                                " must be <= " + std::to_string(maxValue));
}

// The FiLM points in weight order, with the width each modulates.
struct FilmPoint {
  // A reference into the parameter object the table was built from, so a FilmPoint must not
  // outlive that object.
  const _FiLMParams& film;
  int width;
  // False when the 1x1 this point follows is inactive; its FiLM then adds nothing to the counts,
  // even if it is marked active itself.
  bool exists;
};

// A template because LayerParams and LayerArrayParams carry the same FiLM fields without a common
// base. The caller supplies the two widths that depend on gating and on the head 1x1. With
// channels 16, bottleneck 8 and gating, convWidth is 16, while activation_post_film modulates 8
// rows because the activation has already halved them.
template <class Params>
std::vector<FilmPoint> FilmPoints(const Params& p, int convWidth, int headWidth) {
  return {{p.conv_pre_film, p.channels, true},
          {p.conv_post_film, convWidth, true},
          {p.input_mixin_pre_film, p.condition_size, true},
          {p.input_mixin_post_film, convWidth, true},
          {p.activation_pre_film, convWidth, true},
          {p.activation_post_film, p.bottleneck, true},
          {p.layer1x1_post_film, p.channels, p.layer1x1.active},
          {p.head1x1_post_film, headWidth, p.head1x1.active}};
}

int64_t FilmWeights(const FilmPoint& point, int conditionSize) {
  if (!point.exists || !point.film.active) return 0;
  // With shift the condition is mapped to a scale and an offset for each row, hence twice the
  // width: 8 modulated rows need 16 outputs with shift and 8 without.
  return Conv1x1::NumWeightsFor(conditionSize, point.film.shift ? 2 * point.width : point.width,
                                true, point.film.groups);
}

}  // namespace

// Stores the values unchecked. Ranges are enforced by the LayerArrayParams constructor, so a
// LayerParams built directly must already have usable sizes.
LayerParams::LayerParams(int condition_size_, int channels_, int bottleneck_, int kernel_size_,
                         int dilation_, activations::ActivationConfig activation_,
                         GatingMode gating_mode_, int groups_input_, int groups_input_mixin_,
                         Layer1x1Params layer1x1_, Head1x1Params head1x1_,
                         activations::ActivationConfig secondary_activation_,
                         _FiLMParams conv_pre_film_, _FiLMParams conv_post_film_,
                         _FiLMParams input_mixin_pre_film_, _FiLMParams input_mixin_post_film_,
                         _FiLMParams activation_pre_film_, _FiLMParams activation_post_film_,
                         _FiLMParams layer1x1_post_film_, _FiLMParams head1x1_post_film_)
    : condition_size(condition_size_),
      channels(channels_),
      bottleneck(bottleneck_),
      kernel_size(kernel_size_),
      dilation(dilation_),
      activation(std::move(activation_)),
      gating_mode(gating_mode_),
      groups_input(groups_input_),
      groups_input_mixin(groups_input_mixin_),
      layer1x1(layer1x1_),
      head1x1(head1x1_),
      secondary_activation(std::move(secondary_activation_)),
      conv_pre_film(conv_pre_film_),
      conv_post_film(conv_post_film_),
      input_mixin_pre_film(input_mixin_pre_film_),
      input_mixin_post_film(input_mixin_post_film_),
      activation_pre_film(activation_pre_film_),
      activation_post_film(activation_post_film_),
      layer1x1_post_film(layer1x1_post_film_),
      head1x1_post_film(head1x1_post_film_) {}

int64_t LayerParams::num_weights() const {
  // Gated and blended layers convolve to twice the bottleneck, so bottleneck 8 gives w = 16 here.
  // The 1x1s below still take the plain bottleneck, since they run after the activation.
  const int w = conv_out_channels();
  int64_t total = Conv1D::NumWeightsFor(channels, w, kernel_size, true, groups_input);
  // The condition mixin has no bias, unlike the convolution above and the 1x1s below. These flags
  // decide how many floats are expected from the weight list, so they must agree with how the
  // layer is built.
  total += Conv1x1::NumWeightsFor(condition_size, w, false, groups_input_mixin);
  if (layer1x1.active) total += Conv1x1::NumWeightsFor(bottleneck, channels, true, layer1x1.groups);
  if (head1x1.active)
    total += Conv1x1::NumWeightsFor(bottleneck, head1x1.out_channels, true, head1x1.groups);
  for (const auto& point : FilmPoints(*this, w, head_channels()))
    total += FilmWeights(point, condition_size);
  return total;
}

int64_t LayerParams::num_multiply_adds() const {
  // The weights without biases, counted per frame (a depthwise layer has one weight per product).
  const int w = conv_out_channels();
  // This mirrors num_weights() term by term with the bias flag off; a term added to one belongs in
  // the other.
  int64_t total = Conv1D::NumWeightsFor(channels, w, kernel_size, false, groups_input);
  total += Conv1x1::NumWeightsFor(condition_size, w, false, groups_input_mixin);
  if (layer1x1.active)
    total += Conv1x1::NumWeightsFor(bottleneck, channels, false, layer1x1.groups);
  if (head1x1.active)
    total += Conv1x1::NumWeightsFor(bottleneck, head1x1.out_channels, false, head1x1.groups);
  for (const auto& point : FilmPoints(*this, w, head_channels()))
    if (point.exists && point.film.active)
      total +=
          Conv1x1::NumWeightsFor(condition_size, point.film.shift ? 2 * point.width : point.width,
                                 false, point.film.groups);
  return total;
}

// The initialisers move the lists and activation configurations out of the parameters, so the body
// must check the members and not the underscore names, which are left moved-from.
LayerArrayParams::LayerArrayParams(
    int input_size_, int condition_size_, int head_size_, int head_kernel_size_, int channels_,
    int bottleneck_, std::vector<int> kernel_sizes_, std::vector<int> dilations_,
    std::vector<activations::ActivationConfig> activation_configs_,
    std::vector<GatingMode> gating_modes_, bool head_bias_, int groups_input_,
    int groups_input_mixin_, Layer1x1Params layer1x1_, Head1x1Params head1x1_,
    std::vector<activations::ActivationConfig> secondary_activation_configs_,
    _FiLMParams conv_pre_film_, _FiLMParams conv_post_film_, _FiLMParams input_mixin_pre_film_,
    _FiLMParams input_mixin_post_film_, _FiLMParams activation_pre_film_,
    _FiLMParams activation_post_film_, _FiLMParams layer1x1_post_film_,
    _FiLMParams head1x1_post_film_)
    : input_size(input_size_),
      condition_size(condition_size_),
      head_size(head_size_),
      head_kernel_size(head_kernel_size_),
      channels(channels_),
      bottleneck(bottleneck_),
      kernel_sizes(std::move(kernel_sizes_)),
      dilations(std::move(dilations_)),
      activation_configs(std::move(activation_configs_)),
      gating_modes(std::move(gating_modes_)),
      head_bias(head_bias_),
      groups_input(groups_input_),
      groups_input_mixin(groups_input_mixin_),
      layer1x1(layer1x1_),
      head1x1(head1x1_),
      secondary_activation_configs(std::move(secondary_activation_configs_)),
      conv_pre_film(conv_pre_film_),
      conv_post_film(conv_post_film_),
      input_mixin_pre_film(input_mixin_pre_film_),
      input_mixin_post_film(input_mixin_post_film_),
      activation_pre_film(activation_pre_film_),
      activation_post_film(activation_post_film_),
      layer1x1_post_film(layer1x1_post_film_),
      head1x1_post_film(head1x1_post_film_) {
  if (head_kernel_size < 1)
    throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
  if (kernel_sizes.empty())
    throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
  // Because kernel_sizes is known to be non-empty, the length checks also prove that n is at least
  // 1. They have to come before the loop below, which indexes kernel_sizes with positions of
  // dilations.
  const size_t n = dilations.size();
  CheckLength("kernel_sizes", n, kernel_sizes.size());
  CheckLength("activation_configs", n, activation_configs.size());
  CheckLength("gating_modes", n, gating_modes.size());
  CheckLength("secondary_activation_configs", n, secondary_activation_configs.size());

  CheckRange("input_size", input_size, kMaxChannels);
  CheckRange("condition_size", condition_size, kMaxChannels);
  CheckRange("head_size", head_size, kMaxChannels);
  CheckRange("head_kernel_size", head_kernel_size, kMaxReceptiveField);
  CheckRange("channels", channels, kMaxChannels);
  CheckRange("bottleneck", bottleneck, kMaxChannels);
  CheckRange("groups_input", groups_input, kMaxChannels);
  CheckRange("groups_input_mixin", groups_input_mixin, kMaxChannels);
  // The 1x1 sizes and groups are checked even when the 1x1 is inactive, so unused entries must
  // hold valid values too; the defaults of 1 do.
  CheckRange("layer1x1.groups", layer1x1.groups, kMaxChannels);
  CheckRange("head1x1.out_channels", head1x1.out_channels, kMaxChannels);
  CheckRange("head1x1.groups", head1x1.groups, kMaxChannels);
  CheckRange("number of layers", static_cast<int64_t>(n), kMaxLayers);
  // Only the group counts are read here, so the widths of 1 are placeholders. Inactive points are
  // checked as well.
  for (const auto& point : FilmPoints(*this, 1, 1))
    CheckRange("FiLM groups", point.film.groups, kMaxChannels);
  for (size_t i = 0; i < n; i++) {
    CheckRange("kernel size", kernel_sizes[i], kMaxReceptiveField);
    CheckRange("dilation", dilations[i], kMaxDilation);
    // The left side is the number of past floats the layer's convolution looks back over: 16
    // channels, kernel size 3 and dilation 512 give 16 * 2 * 512 = 16384. Widening channels first
    // makes the whole product 64-bit. The range checks come first so that no factor is negative
    // and hides a large one.
    if (int64_t{channels} * (kernel_sizes[i] - 1) * dilations[i] > kMaxHistoryFloats)
      throw std::invalid_argument("LayerArrayParams: dilations are too long for the channel count");
  }
  // Each layer may pass on its own while the sum is too long, so the total is checked last.
  // receptive_field() caps its result at one above the limit, which is enough to fail here.
  CheckRange("receptive field", receptive_field(), kMaxReceptiveField);
}

// i must be below the number of layers; the lists are indexed without a bounds check. Each call
// returns an independent copy, including both activation configurations.
LayerParams LayerArrayParams::layer(size_t i) const {
  return LayerParams(condition_size, channels, bottleneck, kernel_sizes[i], dilations[i],
                     activation_configs[i], gating_modes[i], groups_input, groups_input_mixin,
                     layer1x1, head1x1, secondary_activation_configs[i], conv_pre_film,
                     conv_post_film, input_mixin_pre_film, input_mixin_post_film,
                     activation_pre_film, activation_post_film, layer1x1_post_film,
                     head1x1_post_film);
}

int LayerArrayParams::receptive_field() const {
  // Counts the past frames needed besides the current one, so a kernel of size k adds (k - 1) *
  // dilation. Head kernel size 1 with two layers of kernel size 3 and dilations 1 and 2 gives 0 +
  // 2 + 4 = 6.
  int64_t total = head_kernel_size - 1;
  for (size_t i = 0; i < dilations.size() && i < kernel_sizes.size(); i++)
    total += int64_t{kernel_sizes[i] - 1} * dilations[i];
  // The sum is kept in 64 bits and capped before the cast, so an oversized array still yields an
  // int that compares as too long instead of a wrapped value.
  return total > kMaxReceptiveField ? kMaxReceptiveField + 1 : static_cast<int>(total);
}

int64_t LayerArrayParams::num_weights() const {
  // The input rechannel has no bias and one group, which is why num_multiply_adds() uses the
  // identical call. The head rechannel takes its bias from head_bias and reads the head sum, whose
  // width is the head 1x1's output when that is active and the bottleneck otherwise.
  int64_t total = Conv1x1::NumWeightsFor(input_size, channels, false, 1);
  for (size_t i = 0; i < dilations.size(); i++) total += layer(i).num_weights();
  return total +
         Conv1D::NumWeightsFor(head_sum_channels(), head_size, head_kernel_size, head_bias, 1);
}

int64_t LayerArrayParams::num_multiply_adds() const {
  int64_t total = Conv1x1::NumWeightsFor(input_size, channels, false, 1);
  for (size_t i = 0; i < dilations.size(); i++) total += layer(i).num_multiply_adds();
  // Bias is off here whatever head_bias says, since adding a bias is not a multiply-add.
  return total + Conv1D::NumWeightsFor(head_sum_channels(), head_size, head_kernel_size, false, 1);
}

int64_t HeadParams::num_weights() const {
  int64_t total = 0;
  for (size_t i = 0; i < kernel_sizes.size(); i++) {
    // The first convolution reads in_channels, the last writes out_channels, and those between use
    // channels. Two kernels give in_channels to channels to out_channels; a single one goes
    // straight from in_channels to out_channels. An empty list counts 0.
    const int in = i == 0 ? in_channels : channels;
    const int out = i + 1 == kernel_sizes.size() ? out_channels : channels;
    total += Conv1D::NumWeightsFor(in, out, kernel_sizes[i], true, 1);
  }
  return total;
}

}  // namespace neural::wavenet
