/*
 * Turns a model's JSON configuration into a WaveNet. create_config looks through the layer entries
 * and either hands the JSON to the slimmable variant or parses it into a WaveNetConfig. Parsing
 * reads the optional condition model first, then the layer arrays, then the head, and throws on
 * the first thing that does not fit. Single values are spread to one entry per dilation, so the
 * per-layer lists come out equally long. The parsed object can check a weight count and then build
 * the model, giving up its parts as it does.
 */
#include "neural/wavenet_config.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "neural/get_dsp.h"
#include "neural/model_limits.h"
#include "neural/slimmable_wavenet.h"
#include "neural/wavenet.h"

namespace neural::wavenet {
namespace {

using activations::ActivationConfig;
using nlohmann::json;

// How deep the condition model being read on this thread sits.
thread_local int gConditionNesting = 0;

int ReadInt(const json& value) {
  return neural::ReadInt(value, "WaveNet");
}

// The fallback stands in for an absent key, not for a null or wrongly typed value, which goes on
// to the integer reader.
int ReadInt(const json& object, const char* key, int fallback) {
  return object.contains(key) ? ReadInt(object.at(key)) : fallback;
}

std::string Prefix(size_t i) {
  return "Layer array " + std::to_string(i) + ": ";
}

// Matching is exact and case-sensitive; an empty or unknown name throws instead of falling back to
// NONE.
GatingMode ParseGatingMode(const std::string& name) {
  if (name == "none") return GatingMode::NONE;
  if (name == "gated") return GatingMode::GATED;
  if (name == "blended") return GatingMode::BLENDED;
  throw std::runtime_error("Invalid gating_mode: " + name);
}

// An absent key or false gives an inactive FiLM. An empty object gives an active one with shift
// and one group, while true is refused, because json::value() throws on anything but an object.
_FiLMParams ReadFilm(const json& layer, const char* key) {
  _FiLMParams film{false, false, 1};
  if (!layer.contains(key)) return film;
  const auto& value = layer.at(key);
  if (value.is_boolean() && !value.get<bool>()) return film;
  film.active =
      value.value("active", true);  // throws "cannot use value() with ..." for non-objects
  film.shift = value.value("shift", true);
  film.groups = ReadInt(value, "groups", 1);
  return film;
}

// Appends one mode and one secondary activation per dilation, n in all, or throws. Both vectors
// must arrive empty, since the array branch compares modes.size() with n.
void ReadGating(json& layer, size_t i, size_t n, std::vector<GatingMode>& modes,
                std::vector<ActivationConfig>& secondaries) {
  const auto sigmoid = ActivationConfig::simple(activations::ActivationType::Sigmoid);
  const auto unused = ActivationConfig::simple(activations::ActivationType::Tanh);
  const bool hasSecondary = layer.contains("secondary_activation");
  if (layer.contains("gating_mode") && layer["gating_mode"].is_array()) {
    const auto& entries = layer["gating_mode"];
    // The two branches differ in value category, so this makes a temporary json whose life the
    // const reference extends. When the key is absent it is null, which is_array() answers with
    // false.
    const auto& secondary = hasSecondary ? layer["secondary_activation"] : json();
    for (size_t j = 0; j < entries.size(); j++) {
      modes.push_back(ParseGatingMode(entries[j].get<std::string>()));
      if (modes.back() == GatingMode::NONE) {
        // A layer without gating still needs an entry to keep indexes aligned; the JSON value at
        // this position is not parsed.
        secondaries.push_back(unused);
      } else if (secondary.is_array()) {
        // Checked inside the loop because the full size comparison comes after it, and indexing a
        // const json array past its end is undefined.
        if (secondary.size() <= j)
          throw std::runtime_error(Prefix(i) + "secondary_activation array size must be at least " +
                                   std::to_string(j + 1));
        secondaries.push_back(ActivationConfig::from_json(secondary[j]));
      } else {
        secondaries.push_back(hasSecondary ? ActivationConfig::from_json(secondary) : sigmoid);
      }
    }
    if (modes.size() != n)
      throw std::runtime_error(Prefix(i) + "gating_mode array size (" +
                               std::to_string(modes.size()) + ") must match dilations size (" +
                               std::to_string(n) + ")");
    if (secondary.is_array() && secondary.size() != n)
      throw std::runtime_error(Prefix(i) + "secondary_activation array size (" +
                               std::to_string(secondary.size()) + ") must match dilations size (" +
                               std::to_string(n) + ")");
    return;
  }
  // One mode for all layers. For example, "gated" with three dilations and no secondary_activation
  // gives three GATED entries, each with a sigmoid.
  GatingMode mode = GatingMode::NONE;
  ActivationConfig secondary = unused;
  if (layer.contains("gating_mode")) {
    mode = ParseGatingMode(layer["gating_mode"].get<std::string>());
    if (mode != GatingMode::NONE)
      secondary =
          hasSecondary ? ActivationConfig::from_json(layer["secondary_activation"]) : sigmoid;
  } else if (layer.contains("gated") && layer["gated"].get<bool>()) {
    // The boolean form is consulted when gating_mode is absent, and it uses a sigmoid whatever
    // secondary_activation says.
    mode = GatingMode::GATED;
    secondary = sigmoid;
  }
  modes.assign(n, mode);
  secondaries.assign(n, secondary);
}

// Reads one entry of "layers"; i is used in error messages. Several keys have two accepted forms,
// and each form ends in the same fields of LayerArrayParams.
LayerArrayParams ReadLayerArray(const json& entry, size_t i) {
  json layer = entry;  // a private copy: a missing required key reads as null, then fails its type
  const int groupsInput = ReadInt(layer, "groups_input", 1);
  const int groupsInputMixin = ReadInt(layer, "groups_input_mixin", 1);
  const int channels = ReadInt(layer["channels"]);
  const int bottleneck = ReadInt(layer, "bottleneck", channels);

  // Active with one group when the key is absent. When it is present, both fields are required, as
  // at() throws on a missing one.
  Layer1x1Params layer1x1{true, 1};
  if (layer.contains("layer1x1"))
    layer1x1 = {layer["layer1x1"].at("active").get<bool>(),
                ReadInt(layer["layer1x1"].at("groups"))};

  const int inputSize = ReadInt(layer["input_size"]);
  const int conditionSize = ReadInt(layer["condition_size"]);

  int headSize = 0, headKernelSize = 1;
  bool headBias = false;
  // Two forms are accepted. An object under "head" takes precedence and sets its own kernel size;
  // a null or absent one falls back to head_size and head_bias, with the kernel size left at 1.
  if (layer.contains("head") && !layer["head"].is_null()) {
    const auto& head = layer["head"];
    if (!head.is_object()) throw std::runtime_error(Prefix(i) + "'head' must be a JSON object");
    headSize = ReadInt(head.at("out_channels"));
    headKernelSize = ReadInt(head.at("kernel_size"));
    headBias = head.at("bias").get<bool>();
    if (headKernelSize < 1) throw std::runtime_error(Prefix(i) + "head.kernel_size must be >= 1");
  } else if (!layer.contains("head_size")) {
    throw std::runtime_error(
        Prefix(i) +
        "expected 'head' object with out_channels, kernel_size, and bias, or legacy "
        "'head_size' and 'head_bias'");
  } else {
    headSize = ReadInt(layer["head_size"]);
    headBias = layer["head_bias"].get<bool>();
  }

  const auto dilations = ReadInts(layer["dilations"]);
  // n is the number of layers in this array; each per-layer list below must have exactly this
  // length.
  const size_t n = dilations.size();

  std::vector<int> kernelSizes;
  const bool hasKernel = layer.contains("kernel_size"), hasKernels = layer.contains("kernel_sizes");
  // Both keys at once would be ambiguous, so that is refused before either is read. With dilations
  // [1, 2, 4], kernel_size 3 becomes [3, 3, 3], while kernel_sizes must itself list three values.
  if (hasKernel && hasKernels)
    throw std::runtime_error(
        Prefix(i) + "only one of kernel_size (int) or kernel_sizes (array) may be provided");
  if (hasKernels) {
    if (!layer["kernel_sizes"].is_array())
      throw std::runtime_error(Prefix(i) + "kernel_sizes must be an array");
    kernelSizes = ReadInts(layer["kernel_sizes"]);
    if (kernelSizes.size() != n)
      throw std::runtime_error(Prefix(i) + "kernel_sizes array size (" +
                               std::to_string(kernelSizes.size()) +
                               ") must match dilations size (" + std::to_string(n) + ")");
  } else if (hasKernel) {
    kernelSizes.assign(n, ReadInt(layer["kernel_size"]));
  } else {
    throw std::runtime_error(Prefix(i) +
                             "either kernel_size (int) or kernel_sizes (array) must be provided");
  }

  std::vector<ActivationConfig> activationConfigs;
  // A JSON array means one activation per layer; any other value is a single activation, parsed
  // once and copied n times.
  if (layer["activation"].is_array()) {
    for (const auto& a : layer["activation"])
      activationConfigs.push_back(ActivationConfig::from_json(a));
    if (activationConfigs.size() != n)
      throw std::runtime_error(Prefix(i) + "activation array size (" +
                               std::to_string(activationConfigs.size()) +
                               ") must match dilations size (" + std::to_string(n) + ")");
  } else {
    activationConfigs.assign(n, ActivationConfig::from_json(layer["activation"]));
  }

  std::vector<GatingMode> gatingModes;
  std::vector<ActivationConfig> secondaries;
  ReadGating(layer, i, n, gatingModes, secondaries);

  // When the key is absent it is inactive, with out_channels equal to channels; when present, all
  // three fields are required.
  Head1x1Params head1x1{false, channels, 1};
  if (layer.contains("head1x1")) {
    const auto& h = layer["head1x1"];
    head1x1 = {h.at("active").get<bool>(), ReadInt(h.at("out_channels")), ReadInt(h.at("groups"))};
  }

  // The positions are a contract: the keys follow the order of the last eight constructor
  // arguments, and the check below relies on index 6 being layer1x1_post_film. A key inserted in
  // the middle would shift the rest without a compile error.
  _FiLMParams films[8];
  const char* filmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                             "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                             "layer1x1_post_film",    "head1x1_post_film"};
  for (int f = 0; f < 8; f++) films[f] = ReadFilm(layer, filmKeys[f]);
  if (films[6].active && !layer1x1.active)
    throw std::runtime_error(Prefix(i) +
                             "layer1x1_post_film cannot be active when layer1x1.active is false");

  return LayerArrayParams(inputSize, conditionSize, headSize, headKernelSize, channels, bottleneck,
                          kernelSizes, dilations, activationConfigs, gatingModes, headBias,
                          groupsInput, groupsInputMixin, layer1x1, head1x1, secondaries, films[0],
                          films[1], films[2], films[3], films[4], films[5], films[6], films[7]);
}

// Stream formatting keeps the message short: 48000.0 prints as 48000, where std::to_string would
// give 48000.000000.
std::string FormatRate(double rate) {
  std::ostringstream out;
  out << rate;
  return out.str();
}

}  // namespace

std::vector<int> ReadInts(const json& value) {
  return neural::ReadInts(value, "WaveNet");
}

// Checks structure and agreement between the parts; the weight count and the remaining shape rules
// wait for WaveNet::CheckParams.
WaveNetConfig parse_config_json(const json& config, double expectedSampleRate) {
  RequireObject(config, "WaveNet");
  WaveNetConfig parsed;
  if (config.contains("condition_dsp") && !config.at("condition_dsp").is_null()) {
    // Must stay alive across get_dsp, which may meet another WaveNet with its own condition model
    // and come back here on the same thread. Without a limit, deeply nested JSON could exhaust the
    // stack.
    const NestingGuard nesting(gConditionNesting, kMaxConditionNesting,
                               "WaveNet condition models may nest at most " +
                                   std::to_string(kMaxConditionNesting) + " levels deep");
    parsed.condition_dsp = get_dsp(config.at("condition_dsp"));
    const double rate = parsed.condition_dsp->GetExpectedSampleRate();
    // Compared exactly: both models process the same frames one for one, so there is no resampling
    // step to absorb a difference.
    if (rate != expectedSampleRate)
      throw std::runtime_error("Condition DSP expected sample rate (" + FormatRate(rate) +
                               ") doesn't match WaveNet expected sample rate (" +
                               FormatRate(expectedSampleRate) + "!\n");
  }
  if (!config.contains("layers") || !config.at("layers").is_array())
    throw std::runtime_error("WaveNet config requires a \"layers\" array");
  const auto& layers = config.at("layers");
  // Tested before any entry is parsed, so an oversized list costs no parsing work or memory for
  // its parameters.
  if (layers.size() > static_cast<size_t>(kMaxLayers))
    throw std::runtime_error("WaveNet config has more than " + std::to_string(kMaxLayers) +
                             " layer arrays");
  for (size_t i = 0; i < layers.size(); i++)
    parsed.layer_array_params.push_back(ReadLayerArray(layers[i], i));
  if (parsed.layer_array_params.empty())
    throw std::runtime_error("WaveNet config requires at least one layer array");

  parsed.with_head = config.contains("head") && !config.at("head").is_null();
  // Required even though the WaveNet constructor replaces this value with the last weight.
  if (!config.contains("head_scale"))
    throw std::runtime_error("WaveNet config requires \"head_scale\"");
  parsed.head_scale = config.at("head_scale").get<float>();
  parsed.in_channels = ReadInt(config, "in_channels", 1);
  if (parsed.with_head) {
    const auto& head = config.at("head");
    const int lastHeadSize = parsed.layer_array_params.back().head_size;
    HeadParams params;
    // The head reads the last array's output, so its width is already known. The key may be left
    // out or null; if given, it has to repeat that width.
    params.in_channels = lastHeadSize;
    if (head.contains("in_channels") && !head.at("in_channels").is_null()) {
      params.in_channels = ReadInt(head.at("in_channels"));
      if (params.in_channels != lastHeadSize)
        throw std::runtime_error(
            "WaveNet config: head.in_channels (" + std::to_string(params.in_channels) +
            ") must equal last layer's head_size (" + std::to_string(lastHeadSize) + ")");
    }
    params.channels = ReadInt(head.at("channels"));
    params.out_channels = ReadInt(head.at("out_channels"));
    params.kernel_sizes = ReadInts(head.at("kernel_sizes"));
    params.activation = ActivationConfig::from_json(head.at("activation"));
    if (params.kernel_sizes.empty())
      throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    parsed.head_params = std::move(params);
  }
  return parsed;
}

// Moves the head parameters and the condition model out, so call it at most once per config.
// KeptWeightCount must come before it, as it reads both of them.
std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double expectedSampleRate) {
  return std::make_unique<WaveNet>(in_channels, layer_array_params, head_scale, with_head,
                                   std::move(head_params), std::move(weights),
                                   std::move(condition_dsp), expectedSampleRate);
}

// Throws for a count the constructor would refuse. Since the model uses its whole list, the
// accepted count is returned unchanged.
int64_t WaveNetConfig::KeptWeightCount(int64_t provided) const {
  WaveNet::CheckParams(in_channels, layer_array_params, with_head, head_params, condition_dsp.get(),
                       provided);
  return provided;
}

std::unique_ptr<ModelConfig> create_config(const json& config, double expectedSampleRate) {
  // Anything without a usable "layers" array skips the scan and goes to parse_config_json, which
  // raises the proper error.
  if (config.is_object() && config.contains("layers") && config.at("layers").is_array()) {
    for (const auto& entry : config.at("layers")) {
      if (!entry.is_object() || !entry.contains("slimmable") || !entry.at("slimmable").is_object())
        continue;
      // The first entry that names a method decides for the whole model. An entry with no method,
      // or an empty one, is passed over, and if none names one a plain WaveNet is made.
      const auto method = entry.at("slimmable").value("method", std::string());
      if (method == "slice_channels_uniform")
        return slimmable_wavenet::create_config(config, expectedSampleRate);
      if (!method.empty())
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    }
  }
  return std::make_unique<WaveNetConfig>(parse_config_json(config, expectedSampleRate));
}

namespace {
// Constructed during static initialization, so the parser is tied to the "WaveNet" name without an
// explicit call. The name is matched as text and has to agree with the one used in model files.
const ConfigParserHelper _register_WaveNet("WaveNet", create_config);
}

}  // namespace neural::wavenet
