#pragma once
// Turning a ".nam" capture file (one JSON object) into a ready model.
// Loader or control thread only; every failure is an exception with an English message.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/registry.h"
#include "neural/version.h"

namespace neural {

// The parsed contents of a ".nam" file.
struct dspData {
  std::string version;
  std::string architecture;
  nlohmann::json config;
  nlohmann::json metadata;  // null when the file has none
  std::vector<float> weights;
  double expected_sample_rate = -1.0;
};

struct ModelMetadata {
  std::string version;
  double sample_rate = -1.0;
  std::optional<double> loudness;
  std::optional<double> input_level;
  std::optional<double> output_level;
};

struct DspLoadOptions {
  // Empty: the calling thread's gPrewarmOnResetDefault applies.
  std::optional<bool> prewarm_on_reset;
};

// The largest model file read. Real captures are a few MiB of JSON text; a file far larger is
// no capture, so it is refused before a byte is read instead of filling the loader's memory.
inline constexpr std::uintmax_t kMaxModelFileBytes = std::uintmax_t{256} << 20;

// The rates a capture may say it was trained at (or -1, unknown): below telephone audio or
// above the fastest converters no capture was ever trained, and such a number is a damaged
// file, not a rate to resample from.
inline constexpr double kMinModelSampleRate = 8000.0;
inline constexpr double kMaxModelSampleRate = 768000.0;

// Throws "Config file doesn't exist!\n" when nothing is at the path, a one-line error naming
// the file when it is not a regular file (a folder, a pipe, a device, or a link to one), and
// one when it is larger than kMaxModelFileBytes. The file is read in two
// passes (neural/model_file.h): its weights are counted against the configuration before any
// is stored.
std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, DspLoadOptions options = {});
// The same, and leaves the parsed file in `data`, with the weights the model keeps (none for a
// container, none when the file is refused before they are read).
std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, dspData& data,
                             DspLoadOptions options = {});
// From an already parsed file object (nested models).
std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, dspData& data,
                             DspLoadOptions options = {});
// Moves the weights out of `data`.
std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options = {});

void populate_dsp_data(const nlohmann::json& file, dspData& data);
std::vector<float> GetWeights(const nlohmann::json& file);
// "sample_rate", -1 when absent; throws a one-line error for a rate outside the bounds above.
double get_sample_rate_from_nam_file(const nlohmann::json& file);
std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata);
std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config,
                                                     double expectedSampleRate);

}  // namespace neural
