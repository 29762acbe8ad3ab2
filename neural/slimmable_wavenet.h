#pragma once
// A WaveNet whose layer arrays can run narrower than they were trained: a size from 0 to 1 picks
// a channel count per array, a control thread cuts and prepares that network, and the audio
// thread adopts it at the start of its next block through a lock-free hand-over. The audio
// thread never builds, resets or frees a network; the control thread frees the ones it let go.
//
// Threads: process on the audio thread. SetSlimmableSize may run while process runs; Reset,
// ResetAndPrewarm, prewarm and SetPrewarmOnReset touch the playing network and must not.

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/model_handover.h"
#include "neural/registry.h"
#include "neural/wavenet_params.h"

namespace neural::slimmable_wavenet {

// The whole WaveNet configuration (or an object holding it under "model") and the file's rate.
struct SlimmableWavenetConfig : ModelConfig {
  SlimmableWavenetConfig(nlohmann::json config, double expectedSampleRate);
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
  int64_t KeptWeightCount(int64_t provided) const override;

  nlohmann::json config;
  double expected_sample_rate;
};

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);

class SlimmableWavenet : public DSP, public SlimmableModel {
 public:
  // A prepared network and its channel count per layer array. Never changed once handed over.
  struct StagedSlimModel {
    std::unique_ptr<DSP> model;
    std::vector<int> channels;
  };

  // per_array_allowed_channels: one list per layer array, empty when the array keeps its width.
  // Throws when the lists do not fit the arrays; builds the full-width network.
  SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                   std::vector<std::vector<int>> per_array_allowed_channels, int in_channels,
                   float head_scale, bool with_head, nlohmann::json condition_dsp,
                   std::vector<float> weights, double expected_sample_rate);
  ~SlimmableWavenet() override;

  void prewarm() override;
  // audio thread. Adopts a staged network, if any, then runs the current one.
  void process(double** input, double** output, int numFrames) override;
  int GetPrewarmSamples() override { return 0; }
  void Reset(double sampleRate, int maxBufferSize) override;
  void SetPrewarmOnReset(bool prewarmOnReset) override;

  // The loader's thread only, never the main or the audio thread: it cuts and prepares a
  // network (milliseconds, allocating). Stages the network for the size (NaN: full width;
  // below 0: the narrowest); asking for the playing width again drops a staged one. Cutting
  // errors leave everything as it was.
  void SetSlimmableSize(double size) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override;

  // Control thread. The channel counts of the network the audio thread plays.
  std::vector<int> GetCurrentChannels();

 private:
  // The construction checks, then the full-width network.
  std::unique_ptr<StagedSlimModel> _build_full_width() const;
  std::vector<int> _get_channels_for_slimmable_size(double size) const;
  void _stage_rebuild_model(const std::vector<int>& channels);
  std::unique_ptr<DSP> _create_wavenet_for_channels(const std::vector<int>& channels) const;

  std::vector<wavenet::LayerArrayParams> layer_array_params_;
  std::vector<std::vector<int>> allowed_channels_;
  int in_channels_;
  float head_scale_;
  bool with_head_;
  nlohmann::json condition_dsp_;
  std::vector<float> weights_;
  int last_reset_max_buffer_size_ = 0;
  double last_reset_sample_rate_ = 0.0;
  std::mutex control_;  // one control thread at a time
  ModelHandover<StagedSlimModel> handover_;
};

}  // namespace neural::slimmable_wavenet
