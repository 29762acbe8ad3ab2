#pragma once
// Construction values of the WaveNet: one layer, one layer array, the post-stack head.
// Plain records, built by the configuration reader on the loader thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "neural/activations.h"

namespace neural::wavenet {

// Stored as in files: "none" 0, "gated" 1, "blended" 2.
enum class GatingMode { NONE = 0, GATED = 1, BLENDED = 2 };

// The residual 1x1 from the activated signal back to the residual width.
struct Layer1x1Params {
  bool active = true;
  int groups = 1;
};

// The 1x1 a layer's head contribution passes through when active.
struct Head1x1Params {
  bool active = false;
  int out_channels = 1;
  int groups = 1;
};

// One feature-wise modulation point: the condition scales (and with shift also offsets) a signal.
struct _FiLMParams {
  bool active = false;
  bool shift = true;
  int groups = 1;
};

struct LayerParams {
  LayerParams(int condition_size, int channels, int bottleneck, int kernel_size, int dilation,
              activations::ActivationConfig activation, GatingMode gating_mode, int groups_input,
              int groups_input_mixin, Layer1x1Params layer1x1, Head1x1Params head1x1,
              activations::ActivationConfig secondary_activation, _FiLMParams conv_pre_film,
              _FiLMParams conv_post_film, _FiLMParams input_mixin_pre_film,
              _FiLMParams input_mixin_post_film, _FiLMParams activation_pre_film,
              _FiLMParams activation_post_film, _FiLMParams layer1x1_post_film,
              _FiLMParams head1x1_post_film);

  int condition_size;
  int channels;
  int bottleneck;
  int kernel_size;
  int dilation;
  activations::ActivationConfig activation;
  GatingMode gating_mode;
  int groups_input;
  int groups_input_mixin;
  Layer1x1Params layer1x1;
  Head1x1Params head1x1;
  activations::ActivationConfig secondary_activation;
  _FiLMParams conv_pre_film;
  _FiLMParams conv_post_film;
  _FiLMParams input_mixin_pre_film;
  _FiLMParams input_mixin_post_film;
  _FiLMParams activation_pre_film;
  _FiLMParams activation_post_film;
  _FiLMParams layer1x1_post_film;
  _FiLMParams head1x1_post_film;

  // Rows of the convolution output: twice the bottleneck when gated or blended.
  int conv_out_channels() const {
    return gating_mode == GatingMode::NONE ? bottleneck : 2 * bottleneck;
  }
  // Rows of the head contribution.
  int head_channels() const { return head1x1.active ? head1x1.out_channels : bottleneck; }
  // Floats this layer reads from the weight list.
  int64_t num_weights() const;
  // Multiply-adds per frame.
  int64_t num_multiply_adds() const;
};

struct LayerArrayParams {
  // Throws std::invalid_argument when the lists disagree in length or a size is out of range.
  LayerArrayParams(int input_size, int condition_size, int head_size, int head_kernel_size,
                   int channels, int bottleneck, std::vector<int> kernel_sizes,
                   std::vector<int> dilations,
                   std::vector<activations::ActivationConfig> activation_configs,
                   std::vector<GatingMode> gating_modes, bool head_bias, int groups_input,
                   int groups_input_mixin, Layer1x1Params layer1x1, Head1x1Params head1x1,
                   std::vector<activations::ActivationConfig> secondary_activation_configs,
                   _FiLMParams conv_pre_film, _FiLMParams conv_post_film,
                   _FiLMParams input_mixin_pre_film, _FiLMParams input_mixin_post_film,
                   _FiLMParams activation_pre_film, _FiLMParams activation_post_film,
                   _FiLMParams layer1x1_post_film, _FiLMParams head1x1_post_film);

  int input_size;
  int condition_size;
  int head_size;
  int head_kernel_size;
  int channels;
  int bottleneck;
  std::vector<int> kernel_sizes;
  std::vector<int> dilations;
  std::vector<activations::ActivationConfig> activation_configs;
  std::vector<GatingMode> gating_modes;
  bool head_bias;
  int groups_input;
  int groups_input_mixin;
  Layer1x1Params layer1x1;
  Head1x1Params head1x1;
  std::vector<activations::ActivationConfig> secondary_activation_configs;
  _FiLMParams conv_pre_film;
  _FiLMParams conv_post_film;
  _FiLMParams input_mixin_pre_film;
  _FiLMParams input_mixin_post_film;
  _FiLMParams activation_pre_film;
  _FiLMParams activation_post_film;
  _FiLMParams layer1x1_post_film;
  _FiLMParams head1x1_post_film;

  LayerParams layer(size_t i) const;
  // Width of the array's head sum.
  int head_sum_channels() const { return head1x1.active ? head1x1.out_channels : bottleneck; }
  int receptive_field() const;
  int64_t num_weights() const;
  int64_t num_multiply_adds() const;
};

struct HeadParams {
  int in_channels = 1;
  int channels = 1;
  int out_channels = 1;
  std::vector<int> kernel_sizes;
  activations::ActivationConfig activation;

  int64_t num_weights() const;
};

}  // namespace neural::wavenet
