/*
 * Builds complete model files as JSON, feeds them to the loader and plays the models it returns.
 * Each builder settles a configuration, works out how many weights it needs, draws that many from
 * a seeded generator and wraps both through ModelFile, so the same arguments give the same file.
 * For the recurrent, convolutional and WaveNet kinds the count comes from the engine's own
 * NumWeightsFor. The load helpers turn a refusal into a string that tests can compare, and Render
 * drives a loaded model block by block.
 */
#include "nam_fixtures.h"

#include <cmath>
#include <fstream>
#include <random>

#include "neural/convnet.h"
#include "neural/get_dsp.h"
#include "neural/lstm.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/support/TestFolder.h"

namespace neural::testing {

std::vector<float> RandomWeights(size_t count, float scale, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> out(count);
  // The standard fixes the output of mt19937 but not of its distributions, so scaling the raw
  // 32-bit draw by hand gives the same weights with every library. A draw of 0 gives -scale, and
  // the largest draws round up to 2^32 as floats and give +scale.
  for (auto& w : out) w = scale * (static_cast<float>(rng()) / 4294967296.0f * 2.0f - 1.0f);
  return out;
}

std::vector<double> TestSignal(size_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> out(frames);
  for (size_t t = 0; t < frames; t++)
    out[t] = 0.3 * (static_cast<double>(rng()) / 4294967296.0 * 2.0 - 1.0) +
             0.5 * std::sin(0.01 * static_cast<double>(t));
  return out;
}

// The JSON library sorts object keys, so a dumped file ends with "weights" whatever order is
// written here.
nlohmann::json ModelFile(const std::string& architecture, const nlohmann::json& config,
                         const std::vector<float>& weights, const std::string& version) {
  return {{"version", version},
          {"architecture", architecture},
          {"config", config},
          {"weights", weights}};
}

// The model is dropped at once, as only the outcome matters. An exception not derived from
// std::exception passes through to the test.
std::string LoadError(const nlohmann::json& file) {
  try {
    get_dsp(file);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(loaded)";
}

std::string LoadErrorOfText(const std::string& text) {
  testsupport::TempFolder dir;
  const auto path = dir / "model.nam";
  // Binary mode and a std::string keep NUL bytes intact. The temporary stream closes at the end of
  // this statement, so the whole text is on disk before the load.
  std::ofstream(path, std::ios::binary) << text;
  try {
    get_dsp(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(loaded)";
}

nlohmann::json LinearFile(int receptiveField, bool bias, uint32_t seed,
                          const std::string& implementation) {
  // One weight per tap, plus one for the bias: 8 taps with a bias take 9. The scale shrinks with
  // the square root of the length, so long filters do not grow loud; the length must be positive.
  const auto weights = RandomWeights(static_cast<size_t>(receptiveField + (bias ? 1 : 0)),
                                     0.5f / std::sqrt(static_cast<float>(receptiveField)), seed);
  return ModelFile(
      "Linear",
      {{"receptive_field", receptiveField}, {"bias", bias}, {"implementation", implementation}},
      weights);
}

nlohmann::json LstmFile(int hiddenSize, uint32_t seed, int numLayers) {
  const auto count = static_cast<size_t>(lstm::NumWeightsFor(numLayers, 1, hiddenSize, 1));
  auto file =
      ModelFile("LSTM", {{"num_layers", numLayers}, {"input_size", 1}, {"hidden_size", hiddenSize}},
                RandomWeights(count, 0.5f / std::sqrt(static_cast<float>(hiddenSize + 1)), seed));
  file["sample_rate"] = 48000;
  return file;
}

nlohmann::json ConvNetFile(int channels, const std::vector<int>& dilations, bool batchnorm,
                           const nlohmann::json& activation, uint32_t seed) {
  const auto count =
      static_cast<size_t>(convnet::NumWeightsFor(1, 1, channels, dilations.size(), batchnorm, 1));
  auto weights = RandomWeights(count, 0.5f / std::sqrt(static_cast<float>(2 * channels)), seed);
  if (batchnorm) {
    // Variances must stay positive: rewrite each block's statistics.
    size_t pos = 0;
    // With 8 channels, block 0 has 2 * 8 * 1 = 16 convolution weights, so its variances sit at 24
    // to 31, its gains at 32 to 39 and its epsilon at 48. Block 1 then starts at 49 and skips 2 *
    // 8 * 8 = 128. This walk must match the order in which the engine reads weights.
    for (size_t b = 0; b < dilations.size(); b++) {
      pos += static_cast<size_t>(2 * channels * (b == 0 ? 1 : channels));
      for (int c = 0; c < channels; c++)
        weights[pos + static_cast<size_t>(channels + c)] =
            1.0f + 0.5f * weights[pos + static_cast<size_t>(channels + c)];
      // Centres the gains on 1, since gains around zero would nearly silence the signal at each
      // block.
      for (int c = 0; c < channels; c++)
        weights[pos + static_cast<size_t>(2 * channels + c)] += 1.0f;
      pos += static_cast<size_t>(4 * channels);
      weights[pos++] = 1e-5f;
    }
  }
  return ModelFile("ConvNet",
                   {{"channels", channels},
                    {"dilations", dilations},
                    {"batchnorm", batchnorm},
                    {"activation", activation}},
                   weights);
}

nlohmann::json WaveNetFile(const nlohmann::json& config, uint32_t seed) {
  // The configuration is parsed first only to count its weights, so an invalid one throws here,
  // before any file exists.
  const auto parsed = wavenet::parse_config_json(config, -1.0);
  const auto count = wavenet::WaveNet::NumWeightsFor(parsed.layer_array_params, parsed.head_params);
  return ModelFile("WaveNet", config, RandomWeights(static_cast<size_t>(count), 0.15f, seed));
}

nlohmann::json StandardWaveNetConfig() {
  // The arrays must chain: the second takes the first's 16 channels as input, and its own 8
  // channels equal the first's head size.
  return {{"layers", {WaveNetLayerArray(1, 16, 8, false), WaveNetLayerArray(16, 8, 1, true)}},
          {"head_scale", 0.02}};
}

nlohmann::json WaveNetWithEveryPart(const std::string& gatingMode, uint32_t seed) {
  auto array = WaveNetLayerArray(1, 6, 2, true);
  // Must equal the head size of the condition model built below, which is 2.
  array["condition_size"] = 2;
  array["dilations"] = {1, 3, 7};
  array["gating_mode"] = gatingMode;
  array["head1x1"] = {{"active", true}, {"out_channels", 4}, {"groups", 2}};
  array["head"] = {{"out_channels", 2}, {"kernel_size", 3}, {"bias", true}};
  for (const char* point :
       {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
        "activation_pre_film", "activation_post_film", "layer1x1_post_film"})
    array[point] = nlohmann::json::object();
  // The eighth point is set apart to cover modulation without a shift.
  array["head1x1_post_film"] = {{"shift", false}};
  auto condition = WaveNetLayerArray(1, 3, 2, true);
  condition["dilations"] = {1, 2};
  const nlohmann::json config = {
      {"layers", {array}},
      {"head_scale", 1},
      {"head",
       {{"channels", 3}, {"out_channels", 1}, {"kernel_sizes", {2, 2}}, {"activation", "Tanh"}}},
      {"condition_dsp", WaveNetFile({{"layers", {condition}}, {"head_scale", 1}}, seed + 100)}};
  // The nested condition model is a whole file with its own weights, drawn from seed + 100 so that
  // they differ from these.
  return WaveNetFile(config, seed);
}

nlohmann::json SlimmableWaveNetFile(uint32_t seed) {
  auto first = WaveNetLayerArray(1, 8, 6, false);
  first["dilations"] = {1, 2, 4};
  // The largest allowed width is the array's full width, here and in the second array, so the
  // full-size network stays selectable.
  first["slimmable"] = {{"method", "slice_channels_uniform"},
                        {"kwargs", {{"allowed_channels", {2, 4, 8}}}}};
  auto second = WaveNetLayerArray(8, 6, 1, true);
  second["dilations"] = {1, 2};
  second["slimmable"] = {{"method", "slice_channels_uniform"},
                         {"kwargs", {{"allowed_channels", {3, 6}}}}};
  return WaveNetFile({{"layers", {first, second}}, {"head_scale", 0.5}}, seed);
}

nlohmann::json ContainerFile(const std::vector<std::pair<double, nlohmann::json>>& submodels) {
  // Starting from an explicit array keeps an empty list as [] instead of null.
  auto entries = nlohmann::json::array();
  for (const auto& [maxValue, model] : submodels)
    entries.push_back({{"max_value", maxValue}, {"model", model}});
  return ModelFile("SlimmableContainer", {{"submodels", entries}}, {});
}

void WriteJson(const std::filesystem::path& path, const nlohmann::json& value) {
  std::ofstream(path) << value.dump();
}

// Nothing here resets the model, so it continues from whatever state the caller left. The schedule
// needs at least one entry, and its lengths must be positive for the loop to advance.
std::vector<double> Render(DSP& model, const std::vector<double>& input,
                           const std::vector<int>& schedule) {
  std::vector<double> output(input.size(), 0.0);
  std::vector<double> scratchIn(input.size() + 1, 0.0), scratchOut(input.size() + 1, 0.0);
  std::vector<double*> in(static_cast<size_t>(model.NumInputChannels())),
      out(static_cast<size_t>(model.NumOutputChannels()));
  size_t done = 0;
  for (size_t step = 0; done < input.size(); step++) {
    // The last block is cut to what remains: 100 frames with a schedule of 64 and 7 run as 64, 7
    // and 29.
    const int n = static_cast<int>(std::min<size_t>(
        static_cast<size_t>(schedule[step % schedule.size()]), input.size() - done));
    for (size_t c = 0; c < in.size(); c++)
      in[c] = c == 0 ? const_cast<double*>(input.data()) + done : scratchIn.data();
    // Extra outputs share one scratch buffer and overwrite each other; only channel 0 is returned.
    for (size_t c = 0; c < out.size(); c++)
      out[c] = c == 0 ? output.data() + done : scratchOut.data();
    model.process(in.data(), out.data(), n);
    done += static_cast<size_t>(n);
  }
  return output;
}

}  // namespace neural::testing
