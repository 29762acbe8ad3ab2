/*
 * Plays a WaveNet at a chosen width per layer array by cutting narrower networks out of the full
 * weights. Parsing yields the array parameters, the allowed widths and the condition model's JSON;
 * the constructor checks them and gives the full-width network to handover_. SetSlimmableSize
 * turns a size into channel counts and stages a network for them, which process adopts. The
 * control methods hold control_ and settle the hand-over before they touch a network, and settings
 * are applied to both the current and the waiting one.
 */
#include "neural/slimmable_wavenet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "neural/get_dsp.h"
#include "neural/slimmable_wavenet_cut.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"

namespace neural::slimmable_wavenet {
namespace {

using nlohmann::json;

int OutputChannels(const std::vector<wavenet::LayerArrayParams>& arrays) {
  return arrays.empty() ? 0 : arrays.back().head_size;  // none: refused as a channel count
}

std::vector<int> FullChannels(const std::vector<wavenet::LayerArrayParams>& arrays) {
  std::vector<int> channels;
  for (const auto& array : arrays) channels.push_back(array.channels);
  return channels;
}

// An empty list means the array keeps its width, which is the result for a layer without a
// "slimmable" object. With the slicing method but no allowed_channels, each width counts as
// allowed: an array of 3 channels gives 1, 2, 3.
std::vector<int> AllowedChannels(const json& layer, int fullChannels) {
  if (!layer.is_object() || !layer.contains("slimmable") || !layer.at("slimmable").is_object())
    return {};
  const auto& slimmable = layer.at("slimmable");
  const auto method = slimmable.value("method", std::string());
  if (method != "slice_channels_uniform")
    throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
  if (slimmable.contains("kwargs") && slimmable.at("kwargs").contains("allowed_channels"))
    return wavenet::ReadInts(slimmable.at("kwargs").at("allowed_channels"));
  std::vector<int> every;
  for (int c = 1; c <= fullChannels; c++) every.push_back(c);
  return every;
}

// The WaveNet configuration and the widths each layer array allows, as create() reads them.
struct ParsedSlimmable {
  wavenet::WaveNetConfig wavenet;
  std::vector<std::vector<int>> allowed;
  json condition;
};

ParsedSlimmable ParseSlimmable(const json& config, double expectedSampleRate) {
  const json& wavenetConfig =
      config.is_object() && config.contains("model") ? config.at("model") : config;
  ParsedSlimmable parsed{wavenet::parse_config_json(wavenetConfig, expectedSampleRate), {}, {}};
  const auto& layers = wavenetConfig.at("layers");
  // The widths are matched to the parsed arrays by index, so this relies on parse_config_json
  // giving one entry per layer, in the same order.
  for (size_t i = 0; i < layers.size(); i++)
    parsed.allowed.push_back(
        AllowedChannels(layers[i], parsed.wavenet.layer_array_params[i].channels));
  // An explicit null counts as no condition model; parsed.condition then stays a null JSON value,
  // which _create_wavenet_for_channels tests for.
  if (wavenetConfig.contains("condition_dsp") && !wavenetConfig.at("condition_dsp").is_null())
    parsed.condition = wavenetConfig.at("condition_dsp");
  return parsed;
}

// What the full-width network needs of the allowed widths, before it is built.
void CheckAllowedChannels(const std::vector<wavenet::LayerArrayParams>& arrays,
                          const std::vector<std::vector<int>>& allowedChannels, bool withHead) {
  if (allowedChannels.size() != arrays.size())
    throw std::runtime_error(
        "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
  bool anySlimmable = false;
  for (size_t i = 0; i < allowedChannels.size(); i++) {
    const auto& allowed = allowedChannels[i];
    if (allowed.empty()) continue;
    anySlimmable = true;
    // The comparison is strict, so duplicates are refused too: 2, 4, 4 throws.
    for (size_t j = 1; j < allowed.size(); j++)
      if (allowed[j] <= allowed[j - 1])
        throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
    // The last entry is what size 1 and NaN select, so it has to be the full width.
    if (allowed.back() != arrays[i].channels)
      throw std::runtime_error(
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for "
          "that array");
    // Ascending up to the full count, so only the first entry can leave the valid range.
    if (allowed.front() < 1)
      throw std::runtime_error("SlimmableWavenet: allowed_channels entries must be at least 1");
  }
  if (!anySlimmable)
    throw std::runtime_error(
        "SlimmableWavenet: at least one layer array must have allowed_channels");
  if (withHead) throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");
}

}  // namespace

SlimmableWavenetConfig::SlimmableWavenetConfig(json config_, double expectedSampleRate)
    : config(std::move(config_)), expected_sample_rate(expectedSampleRate) {}

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights,
                                                    double expectedSampleRate) {
  auto parsed = ParseSlimmable(config, expectedSampleRate);
  // The condition model goes along as JSON, not as the one already parsed, because each network
  // cut later builds its own from it.
  return std::make_unique<SlimmableWavenet>(
      std::move(parsed.wavenet.layer_array_params), std::move(parsed.allowed),
      parsed.wavenet.in_channels, parsed.wavenet.head_scale, parsed.wavenet.with_head,
      std::move(parsed.condition), std::move(weights), expectedSampleRate);
}

// The checks create() makes up to the full-width network's weight count, in its order; the
// condition model parsed here is the one the full-width network would build.
int64_t SlimmableWavenetConfig::KeptWeightCount(int64_t provided) const {
  const auto parsed = ParseSlimmable(config, expected_sample_rate);
  const auto& arrays = parsed.wavenet.layer_array_params;
  DSP::CheckChannelCounts(parsed.wavenet.in_channels, OutputChannels(arrays));
  CheckAllowedChannels(arrays, parsed.allowed, parsed.wavenet.with_head);
  wavenet::WaveNet::CheckParams(parsed.wavenet.in_channels, arrays, false, std::nullopt,
                                parsed.wavenet.condition_dsp.get(), provided);
  // Nothing is dropped: the whole list stays in weights_, since each later width is cut from the
  // full set.
  return provided;
}

std::unique_ptr<ModelConfig> create_config(const json& config, double expectedSampleRate) {
  return std::make_unique<SlimmableWavenetConfig>(config, expectedSampleRate);
}

// The base class reads layer_array_params before the member initialiser moves it away. handover_
// must stay the last member declared: its initialiser calls _build_full_width, which reads the
// weights, the widths and the last-reset fields.
SlimmableWavenet::SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                                   std::vector<std::vector<int>> per_array_allowed_channels,
                                   int in_channels, float head_scale, bool with_head,
                                   json condition_dsp, std::vector<float> weights,
                                   double expected_sample_rate)
    : DSP(in_channels, OutputChannels(layer_array_params), expected_sample_rate),
      layer_array_params_(std::move(layer_array_params)),
      allowed_channels_(std::move(per_array_allowed_channels)),
      in_channels_(in_channels),
      head_scale_(head_scale),
      with_head_(with_head),
      condition_dsp_(std::move(condition_dsp)),
      weights_(std::move(weights)),
      handover_(_build_full_width()) {}

SlimmableWavenet::~SlimmableWavenet() = default;

std::unique_ptr<SlimmableWavenet::StagedSlimModel> SlimmableWavenet::_build_full_width() const {
  CheckAllowedChannels(layer_array_params_, allowed_channels_, with_head_);
  // Full widths make cut_for_channels return a plain copy before it tests what can be cut. A
  // network with grouped convolutions therefore gets past the cut here, and only a request for a
  // narrower size throws.
  const auto channels = FullChannels(layer_array_params_);
  return std::make_unique<StagedSlimModel>(
      StagedSlimModel{_create_wavenet_for_channels(channels), channels});
}

std::vector<int> SlimmableWavenet::_get_channels_for_slimmable_size(double size) const {
  std::vector<int> channels;
  for (size_t i = 0; i < layer_array_params_.size(); i++) {
    const auto& allowed = allowed_channels_[i];
    // An array without a list plays at full width whatever the size.
    if (allowed.empty()) {
      channels.push_back(layer_array_params_[i].channels);
      continue;
    }
    // The range 0 to 1 is split into equal steps, one per allowed width. With widths 2, 4, 8, size
    // 0.5 gives floor(1.5) = 1 and so 4 channels; size 1 gives 3, which is clamped to the last
    // index, 2, and so 8 channels.
    const auto last = static_cast<double>(allowed.size() - 1);
    // Compared in double before any conversion: NaN picks the full width, below 0 the narrowest.
    const double entry = std::floor(static_cast<double>(allowed.size()) * size);
    const double index = std::isnan(entry) ? last : std::clamp(entry, 0.0, last);
    channels.push_back(allowed[static_cast<size_t>(index)]);
  }
  return channels;
}

std::vector<double> SlimmableWavenet::GetSlimmableSizeBreakpoints() const {
  std::vector<double> breakpoints;
  for (const auto& allowed : allowed_channels_) {
    const auto count = allowed.size();
    // j / count is the size at which count * size reaches j, where the lookup above moves on to
    // the next width. Three widths give 1/3 and 2/3; a list of one width gives none.
    for (size_t j = 1; j < count; j++)
      breakpoints.push_back(static_cast<double>(j) / static_cast<double>(count));
  }
  // Sorting brings equal values from different arrays together, as unique needs. Lists of 2 and 4
  // widths give 0.5 and 0.25, 0.5, 0.75, which merge into three breakpoints.
  std::sort(breakpoints.begin(), breakpoints.end());
  breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());
  return breakpoints;
}

std::unique_ptr<DSP> SlimmableWavenet::_create_wavenet_for_channels(
    const std::vector<int>& channels) const {
  auto cut = cut_for_channels(layer_array_params_, weights_, channels);
  std::unique_ptr<DSP> condition;
  // Each network gets a condition model of its own, so a staged network shares no state with the
  // one playing.
  if (!condition_dsp_.is_null()) condition = get_dsp(condition_dsp_);
  // Before the first Reset the stored rate is 0, and the rate expected by the file stands in.
  const double rate =
      last_reset_sample_rate_ > 0 ? last_reset_sample_rate_ : GetExpectedSampleRate();
  auto model = std::make_unique<wavenet::WaveNet>(in_channels_, cut.layer_array_params, head_scale_,
                                                  false, std::nullopt, std::move(cut.weights),
                                                  std::move(condition), rate);
  // Set here, before the caller resets the new network, so that Reset already sees the setting.
  model->SetPrewarmOnReset(GetPrewarmOnReset());
  return model;
}

void SlimmableWavenet::SetSlimmableSize(double size) {
  // Held while the network is cut and prepared, so a Reset cannot change the rate or block size
  // halfway through.
  const std::lock_guard<std::mutex> lock(control_);
  _stage_rebuild_model(_get_channels_for_slimmable_size(size));
}

void SlimmableWavenet::_stage_rebuild_model(const std::vector<int>& channels) {
  // Declared outside the loop so that a retry can use the network already built instead of cutting
  // it again.
  std::unique_ptr<StagedSlimModel> built;
  for (;;) {
    StagedSlimModel* waiting = handover_.Settle();
    // The wanted width is already playing, so a waiting network is replaced by nothing. Say 8
    // channels play, 4 wait and 8 is asked for: the 4 is dropped. If the audio thread adopts the 4
    // first, Replace fails, and the next pass finds 4 playing and builds an 8.
    if (handover_.Current()->channels == channels) {
      std::unique_ptr<StagedSlimModel> nothing;
      if (!waiting || handover_.Replace(waiting, nothing)) return;
      continue;  // the audio thread took the staged network meanwhile: look again
    }
    if (waiting && waiting->channels == channels) return;
    if (!built) {
      built = std::make_unique<StagedSlimModel>(
          StagedSlimModel{_create_wavenet_for_channels(channels), channels});
      // Without an earlier Reset there is no block size to prepare for; the network is then staged
      // as it is, and a later Reset covers the waiting network too.
      if (last_reset_max_buffer_size_ > 0)
        built->model->Reset(last_reset_sample_rate_, last_reset_max_buffer_size_);
    }
    // A failed Replace means the waiting network changed since Settle, so the decision is made
    // again from the new state.
    if (handover_.Replace(waiting, built)) return;
  }
}

void SlimmableWavenet::process(double** input, double** output, int numFrames) {
  // Takes no lock: control_ can be held for as long as a network takes to build, which would stall
  // the audio.
  handover_.Adopt()->model->process(input, output, numFrames);
}

void SlimmableWavenet::prewarm() {
  const std::lock_guard<std::mutex> lock(control_);
  StagedSlimModel* waiting = handover_.Settle();
  handover_.Current()->model->prewarm();
  // The waiting network is warmed as well, since it may be adopted at the next block.
  if (waiting) waiting->model->prewarm();
}

void SlimmableWavenet::Reset(double sampleRate, int maxBufferSize) {
  const std::lock_guard<std::mutex> lock(control_);
  // Stored for networks cut later: _stage_rebuild_model resets them with these values before
  // staging.
  last_reset_sample_rate_ = sampleRate;
  last_reset_max_buffer_size_ = maxBufferSize;
  StagedSlimModel* waiting = handover_.Settle();
  handover_.Current()->model->Reset(sampleRate, maxBufferSize);
  if (waiting) waiting->model->Reset(sampleRate, maxBufferSize);
}

void SlimmableWavenet::SetPrewarmOnReset(bool prewarmOnReset) {
  const std::lock_guard<std::mutex> lock(control_);
  // The base class keeps the flag, which _create_wavenet_for_channels reads for each network it
  // builds.
  DSP::SetPrewarmOnReset(prewarmOnReset);
  StagedSlimModel* waiting = handover_.Settle();
  handover_.Current()->model->SetPrewarmOnReset(prewarmOnReset);
  if (waiting) waiting->model->SetPrewarmOnReset(prewarmOnReset);
}

std::vector<int> SlimmableWavenet::GetCurrentChannels() {
  const std::lock_guard<std::mutex> lock(control_);
  // Comes before Current so that an adoption made since the last control call is taken into
  // account.
  handover_.Settle();
  return handover_.Current()->channels;
}

}  // namespace neural::slimmable_wavenet
