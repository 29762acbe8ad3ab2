#pragma once
// The "config" object of a "WaveNet" capture: read into a WaveNetConfig, which builds the model.
// Loader thread only; every failure is an exception with an English message.

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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
  int64_t KeptWeightCount(int64_t provided) const override;
};

// The integers of a configuration array, converted as the JSON library does (booleans as 0 and 1,
// fractions truncated) but refusing values outside int; other types fail with its type error.
std::vector<int> ReadInts(const nlohmann::json& value);

WaveNetConfig parse_config_json(const nlohmann::json& config, double expectedSampleRate);
// The parser registered under "WaveNet": the slimmable form as soon as one layer array asks for it.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);

}  // namespace neural::wavenet
