#include "neural/get_dsp.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "neural/model_file.h"

namespace neural {
namespace {

void RequireKey(const nlohmann::json& file, const char* key) {
  if (!file.contains(key))
    throw std::runtime_error(std::string("Corrupted model file is missing ") + key + ".");
}

std::optional<double> OptionalNumber(const nlohmann::json& metadata, const char* key) {
  if (!metadata.contains(key) || metadata.at(key).is_null()) return std::nullopt;
  return metadata.at(key).get<double>();
}

// Sets the thread's prewarm default for one build when the options carry one.
class PrewarmDefaultOverride {
 public:
  explicit PrewarmDefaultOverride(const DspLoadOptions& options) {
    if (options.prewarm_on_reset.has_value()) guard_.emplace(*options.prewarm_on_reset);
  }

 private:
  std::optional<ScopedPrewarmOnResetDefault> guard_;
};

// A model file opened and measured. Both passes read the one open file, so a file replaced
// by another between them is still read whole from the first.
struct OpenModelFile {
  std::ifstream stream;
  std::uintmax_t size = 0;
  std::string name;
};

OpenModelFile OpenModel(const std::filesystem::path& path) {
  // Directories, devices and pipes are refused before anything is opened (a pipe would wait
  // for a writer, a device never end).
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) throw std::runtime_error("Config file doesn't exist!\n");
  if (!std::filesystem::is_regular_file(status))
    throw std::runtime_error("Model file " + path.string() + " is not a regular file.");
  OpenModelFile file{std::ifstream(path, std::ios::binary), 0, path.string()};
  if (!file.stream) throw std::runtime_error("Cannot open model file " + file.name + ".");
  // The size of the file that was opened, not of whatever the path names by now.
  file.stream.seekg(0, std::ios::end);
  const std::streamoff size = file.stream.tellg();
  if (!file.stream || size < 0)
    throw std::runtime_error("Cannot read model file " + file.name + ".");
  file.size = static_cast<std::uintmax_t>(size);
  if (file.size > kMaxModelFileBytes)
    throw std::runtime_error("Model file " + file.name + " is larger than " +
                             std::to_string(kMaxModelFileBytes >> 20) + " MiB.");
  return file;
}

[[noreturn]] void RefuseNonFiniteWeight() {
  // A number beyond float's range (1e39) arrives as infinity, and the model would play
  // nothing but infinities and NaNs.
  throw std::runtime_error("Corrupted model file has a weight beyond the float range.");
}

// `counted`, when given, describes the file's weights, which are read apart from `file` and
// later: the weights of `data` are then left empty.
void PopulateDspData(const nlohmann::json& file, const ModelFileWeights* counted, dspData& data) {
  if (!file.is_object()) throw std::runtime_error("Corrupted model file is not a JSON object.");
  RequireKey(file, "version");
  auto version = file.at("version").get<std::string>();
  verify_config_version(version);
  RequireKey(file, "config");
  auto config = file.at("config");
  std::vector<float> weights;
  if (!counted)
    weights = GetWeights(file);
  else if (!counted->isFinite)
    RefuseNonFiniteWeight();
  RequireKey(file, "architecture");
  auto architecture = file.at("architecture").get<std::string>();
  auto metadata = file.contains("metadata") ? file.at("metadata") : nlohmann::json();
  const double sampleRate = get_sample_rate_from_nam_file(file);
  data.version = std::move(version);
  data.architecture = std::move(architecture);
  data.config = std::move(config);
  data.metadata = std::move(metadata);
  data.weights = std::move(weights);
  data.expected_sample_rate = sampleRate;
}

// Supplies the weights once the configuration is parsed.
using WeightReader = std::function<std::vector<float>(const ModelConfig& config)>;

// Builds the model of `data`, its weights taken from `readWeights` when given, else moved out.
std::unique_ptr<DSP> BuildDsp(dspData& data, const DspLoadOptions& options,
                              const WeightReader& readWeights) {
  std::unique_ptr<DSP> model;
  {
    PrewarmDefaultOverride scope(options);
    verify_config_version(data.version);
    ModelMetadata metadata;
    metadata.version = data.version;
    metadata.sample_rate = data.expected_sample_rate;
    if (data.metadata.is_object()) {
      metadata.loudness = OptionalNumber(data.metadata, "loudness");
      metadata.input_level = OptionalNumber(data.metadata, "input_level_dbu");
      metadata.output_level = OptionalNumber(data.metadata, "output_level_dbu");
    }
    auto config =
        parse_model_config_json(data.architecture, data.config, data.expected_sample_rate);
    auto weights = readWeights ? readWeights(*config) : std::move(data.weights);
    data.weights.clear();
    model = create_dsp(std::move(config), std::move(weights), metadata);
  }
  if (model && options.prewarm_on_reset.has_value())
    model->SetPrewarmOnReset(*options.prewarm_on_reset);
  return model;
}

// The file's weights are counted against its configuration before more than a short list of
// them is stored, and a longer list is read again once its count is known to fit. `data` receives
// the file's contents, the weights too when `isKeepingWeights`.
std::unique_ptr<DSP> LoadModelFile(const std::filesystem::path& path, dspData& data,
                                   const DspLoadOptions& options, bool isKeepingWeights) {
  OpenModelFile file = OpenModel(path);
  ModelFileContents contents = ReadModelFileTree(file.stream, file.size, file.name);
  PopulateDspData(contents.file, contents.weights ? &*contents.weights : nullptr, data);
  // Populating refused any file without a list of numbers for its weights.
  ModelFileWeights& counted = *contents.weights;
  dspData copy;
  dspData& build = isKeepingWeights ? (copy = data) : data;
  return BuildDsp(build, options, [&](const ModelConfig& config) {
    const int64_t kept = config.KeptWeightCount(counted.count);
    std::vector<float> weights;
    // A container keeps none of its own list: it is not read again.
    if (kept > 0)
      weights = counted.count <= kMaxWeightsOfFirstPass
                    ? std::move(counted.values)
                    : ReadModelFileWeights(file.stream, file.size, file.name, counted);
    if (isKeepingWeights) data.weights = weights;
    return weights;
  });
}

}  // namespace

std::vector<float> GetWeights(const nlohmann::json& file) {
  if (!file.contains("weights"))
    throw std::runtime_error("Corrupted model file is missing weights.");
  std::vector<float> weights = file.at("weights").get<std::vector<float>>();
  for (const float weight : weights)
    if (!std::isfinite(weight)) RefuseNonFiniteWeight();
  return weights;
}

double get_sample_rate_from_nam_file(const nlohmann::json& file) {
  if (!file.contains("sample_rate")) return -1.0;
  const double rate = file.at("sample_rate").get<double>();
  // -1 is what an absent rate reads as, and files may say so themselves.
  if (rate == -1.0 || (rate >= kMinModelSampleRate && rate <= kMaxModelSampleRate)) return rate;
  throw std::runtime_error("Corrupted model file has a sample_rate outside " +
                           std::to_string(static_cast<int>(kMinModelSampleRate)) + " to " +
                           std::to_string(static_cast<int>(kMaxModelSampleRate)) + " Hz.");
}

void populate_dsp_data(const nlohmann::json& file, dspData& data) {
  PopulateDspData(file, nullptr, data);
}

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, DspLoadOptions options) {
  dspData data;
  return LoadModelFile(path, data, options, false);
}

std::unique_ptr<DSP> get_dsp(const std::filesystem::path& path, dspData& data,
                             DspLoadOptions options) {
  return LoadModelFile(path, data, options, true);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, DspLoadOptions options) {
  dspData data;
  populate_dsp_data(file, data);
  return get_dsp(data, options);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& file, dspData& data, DspLoadOptions options) {
  populate_dsp_data(file, data);
  dspData copy = data;  // the caller's copy keeps its weights
  return get_dsp(copy, options);
}

std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options) {
  return BuildDsp(data, options, nullptr);
}

std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata) {
  auto model = config->create(std::move(weights), metadata.sample_rate);
  if (!model) return model;
  if (metadata.loudness) model->SetLoudness(*metadata.loudness);
  if (metadata.input_level) model->SetInputLevel(*metadata.input_level);
  if (metadata.output_level) model->SetOutputLevel(*metadata.output_level);
  return model;
}

std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config,
                                                     double expectedSampleRate) {
  return ConfigParserRegistry::instance().parse(architecture, config, expectedSampleRate);
}

}  // namespace neural
