/*
 * Builds a narrower WaveNet's weight list by copying the leading part of each block of the full
 * list, together with array parameters that describe the new shape. cut_for_channels walks one
 * iterator through the full weights, and extract_conv1x1 moves it past the whole block however
 * little it keeps. The calls must therefore follow the order in which the WaveNet reads its
 * weights: a block left out or taken out of turn would shift all that come after it.
 */
#include "neural/slimmable_wavenet_cut.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "neural/model_limits.h"

namespace neural::slimmable_wavenet {
namespace {

using wavenet::GatingMode;
using wavenet::LayerArrayParams;

// Reads one block of R rows of K weights (row-major), optionally followed by R biases, and keeps
// the first k weights of each of the first r rows and the first r biases.
void extract_conv1x1(WeightIterator& position, WeightIterator end, int K, int R, int k, int r,
                     bool bias, std::vector<float>& destination) {
  // Checked before anything is copied, so position cannot run past end. With K 4, R 3 and a bias
  // the block takes 15 weights; k 2 and r 2 keep weights 0, 1, 4, 5 and then biases 12 and 13.
  const auto needed = static_cast<long>(R) * K + (bias ? R : 0);
  if (end - position < needed)
    throw std::runtime_error("SlimmableWavenet: the weights end inside a layer array");
  // position also advances over the rows that are dropped.
  for (int row = 0; row < R; row++, position += K)
    if (row < r) destination.insert(destination.end(), position, position + k);
  if (bias) {
    destination.insert(destination.end(), position, position + r);
    position += R;
  }
}

void CheckCuttable(const LayerArrayParams& p) {
  if (p.head_kernel_size != 1)
    throw std::runtime_error(
        "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > "
        "1 is not implemented)");
  if (p.groups_input != 1)
    throw std::runtime_error("SlimmableWavenet: groups_input > 1 not supported");
  if (p.groups_input_mixin != 1)
    throw std::runtime_error("SlimmableWavenet: groups_input_mixin > 1 not supported");
  // The group count of an inactive 1x1 is ignored, as no weights are read for it.
  if (p.layer1x1.active && p.layer1x1.groups != 1)
    throw std::runtime_error("SlimmableWavenet: layer1x1 groups > 1 not supported");
  if (p.head1x1.active && p.head1x1.groups != 1)
    throw std::runtime_error("SlimmableWavenet: head1x1 groups > 1 not supported");
  // Grouped FiLM weights are not laid out in plain rows, so leading rows cannot be kept.
  for (const auto* film : {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film,
                           &p.input_mixin_post_film, &p.activation_pre_film,
                           &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film})
    if (film->active && film->groups != 1)
      throw std::runtime_error("SlimmableWavenet: FiLM groups > 1 not supported");
}

// One FiLM point: its full width and the width it keeps.
struct FilmCut {
  const wavenet::_FiLMParams& film;
  // False when the 1x1 that the point follows is inactive: it then has no weights in the list,
  // even if the film itself is marked active.
  bool exists;
  int full;
  int kept;
};

}  // namespace

int narrow_bottleneck(const LayerArrayParams& params, int channels) {
  if (!params.layer1x1.active) return channels;
  // Multiplied before dividing, as the integer division rounds down. With 16 channels and a
  // bottleneck of 8, a cut to 5 gives 40 / 16 = 2, and a cut to 1 gives 0, raised to 1.
  return std::max(1, channels * params.bottleneck / params.channels);
}

SlimCut cut_for_channels(const std::vector<LayerArrayParams>& full,
                         const std::vector<float>& fullWeights, const std::vector<int>& channels) {
  if (channels.size() != full.size())
    throw std::runtime_error("SlimmableWavenet: one channel count per layer array is needed");
  bool isFullWidth = true;
  for (size_t i = 0; i < full.size(); i++) {
    if (channels[i] < 1 || channels[i] > full[i].channels)
      throw std::runtime_error("SlimmableWavenet: channel count " + std::to_string(channels[i]) +
                               " is outside 1 to " + std::to_string(full[i].channels) +
                               " for layer array " + std::to_string(i));
    isFullWidth = isFullWidth && channels[i] == full[i].channels;
  }
  if (isFullWidth) return {full, fullWeights};
  // Once one array is narrowed, all of them must be cuttable, including those that keep their
  // width.
  for (const auto& params : full) CheckCuttable(params);

  SlimCut cut;
  WeightIterator position = fullWeights.begin();
  const WeightIterator end = fullWeights.end();
  for (size_t i = 0; i < full.size(); i++) {
    const LayerArrayParams& p = full[i];
    const int C = p.channels, c = channels[i];
    const int B = p.bottleneck, b = narrow_bottleneck(p, c);
    const int S = p.condition_size;
    const int H = p.head1x1.out_channels;
    // Neighbouring arrays must still fit: an array's input follows the channels kept by the one
    // before, its head output those of the one after. Only the network's own input and final head
    // keep their sizes. With channels 4 and 2, array 0 has a head of 2 and array 1 an input of 4.
    const int inputKept = i == 0 ? p.input_size : channels[i - 1];
    const int headKept = i + 1 < full.size() ? channels[i + 1] : p.head_size;
    auto& w = cut.weights;

    extract_conv1x1(position, end, p.input_size, C, inputKept, c, false, w);
    for (size_t j = 0; j < p.dilations.size(); j++) {
      const int g = p.gating_modes[j] == GatingMode::NONE ? 1 : 2;
      const int taps = p.kernel_sizes[j];
      // Counts on each row listing all taps of one input before those of the next. With C 4, c 2
      // and 3 taps, the first 6 of 12 weights are the first two inputs, whole.
      extract_conv1x1(position, end, C * taps, g * B, c * taps, g * b, true, w);
      extract_conv1x1(position, end, S, g * B, S, g * b, false, w);
      if (p.layer1x1.active) extract_conv1x1(position, end, B, C, b, c, true, w);
      // All H outputs stay; only the inputs shrink with the bottleneck.
      if (p.head1x1.active) extract_conv1x1(position, end, B, H, b, H, true, w);
      // The entries stand in reading order, which the loop below depends on.
      const FilmCut films[] = {{p.conv_pre_film, true, C, c},
                               {p.conv_post_film, true, g * B, g * b},
                               {p.input_mixin_pre_film, true, S, S},
                               {p.input_mixin_post_film, true, g * B, g * b},
                               {p.activation_pre_film, true, g * B, g * b},
                               {p.activation_post_film, true, B, b},
                               {p.layer1x1_post_film, p.layer1x1.active, C, c},
                               {p.head1x1_post_film, p.head1x1.active, H, H}};
      for (const auto& f : films) {
        if (!f.exists || !f.film.active) continue;
        const int rows = f.film.shift ? 2 : 1;
        extract_conv1x1(position, end, S, rows * f.full, S, rows * f.kept, true, w);
      }
    }
    // The head reads the head 1x1's outputs when that is active, else the activated bottleneck
    // directly, and only the latter gets narrower.
    const int headInputs = p.head1x1.active ? H : B;
    const int headInputsKept = p.head1x1.active ? H : b;
    extract_conv1x1(position, end, headInputs, p.head_size, headInputsKept, headKept, p.head_bias,
                    w);

    LayerArrayParams narrow = p;
    narrow.input_size = inputKept;
    narrow.head_size = headKept;
    narrow.channels = c;
    narrow.bottleneck = b;
    cut.layer_array_params.push_back(std::move(narrow));
  }
  // Exactly one weight, the head scale, must be left, so a list that is too long is refused as
  // well as one that is too short.
  if (end - position != 1)
    throw std::runtime_error("SlimmableWavenet: the weights do not end with the head scale");
  cut.weights.push_back(*position);
  return cut;
}

}  // namespace neural::slimmable_wavenet
