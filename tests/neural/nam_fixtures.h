#pragma once
// Small ".nam" fixtures made by code, and helpers to run models over whole signals.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "tests/support/WaveNetLayerArray.h"

namespace neural::testing {

// Deterministic weights in [-scale, scale].
std::vector<float> RandomWeights(size_t count, float scale, uint32_t seed);
// A deterministic test signal: noise plus a sine, peak about 0.8.
std::vector<double> TestSignal(size_t frames, uint32_t seed);

// The loader's refusal message for this file, or "(loaded)" when it loads.
std::string LoadError(const nlohmann::json& file);
// The same for a file of this text, read from disk as the engine reads captures.
std::string LoadErrorOfText(const std::string& text);

nlohmann::json ModelFile(const std::string& architecture, const nlohmann::json& config,
                         const std::vector<float>& weights, const std::string& version = "0.5.4");
nlohmann::json LinearFile(int receptiveField, bool bias, uint32_t seed,
                          const std::string& implementation = "auto");
// One layer, input size 1.
nlohmann::json LstmFile(int hiddenSize, uint32_t seed, int numLayers = 1);
nlohmann::json ConvNetFile(int channels, const std::vector<int>& dilations, bool batchnorm,
                           const nlohmann::json& activation, uint32_t seed);
// A WaveNet file of this "config" with deterministic weights (the last one is the head scale).
nlohmann::json WaveNetFile(const nlohmann::json& config, uint32_t seed);
using testsupport::WaveNetLayerArray;
// A WaveNet using every part that keeps history across blocks or sits on the processing path:
// the gating mode given, head 1x1s with groups, a head rechannel of kernel 3, all eight FiLM
// points, a post-stack head and a condition model with two outputs.
nlohmann::json WaveNetWithEveryPart(const std::string& gatingMode, uint32_t seed);
// The standard capture shape: arrays of 16 then 8 channels, head sizes 8 then 1.
nlohmann::json StandardWaveNetConfig();
// A slimmable WaveNet of two short arrays, 8 channels allowing 2, 4 or 8, then 6 channels
// allowing 3 or 6 (the second array's head output is the model's output).
nlohmann::json SlimmableWaveNetFile(uint32_t seed);
// A "SlimmableContainer" of these (max value, complete model file) entries.
nlohmann::json ContainerFile(const std::vector<std::pair<double, nlohmann::json>>& submodels);
void WriteJson(const std::filesystem::path& path, const nlohmann::json& value);

// Runs a mono signal through channel 0 of the model in blocks of the given lengths, cycling
// through `schedule`; extra model channels get silence.
std::vector<double> Render(DSP& model, const std::vector<double>& input,
                           const std::vector<int>& schedule);

}  // namespace neural::testing
