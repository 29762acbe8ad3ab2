#pragma once
// The "config" object of a "WaveNet" capture: read into a WaveNetConfig, which builds the model.
// Loader thread only; every failure is an exception with an English message.

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/registry.h"
#include "neural/wavenet_params.h"

namespace neural::wavenet {

// Condition models inside condition models: deeper nesting is refused.
inline constexpr int kMaxConditionNesting = 4;

struct WaveNetConfig : ModelConfig {
  int in_channels = 1;
  std::vector<LayerArrayParams> layer_array_params;
  float head_scale = 1.0f;
  bool with_head = false;
  std::optional<HeadParams> head_params;
  std::unique_ptr<DSP> condition_dsp;

  // Moves the head parameters, weights and condition model into the model: call once.
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
};

WaveNetConfig parse_config_json(const nlohmann::json& config, double expectedSampleRate);
// The parser registered under "WaveNet". A configuration asking for the slimmable form is refused.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);

}  // namespace neural::wavenet
