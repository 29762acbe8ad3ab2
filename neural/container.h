#pragma once
// "SlimmableContainer": several complete models of one capture, each chosen for a range of
// sizes. A control thread prepares the chosen submodel and then publishes its index; the audio
// thread runs whichever submodel is published, without a lock.
//
// Threads: process on the audio thread. SetSlimmableSize may run while process runs; Reset,
// ResetAndPrewarm, prewarm and SetPrewarmOnReset touch the active submodel and must not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/registry.h"

namespace neural::container {

// Containers inside containers: deeper nesting is refused.
inline constexpr int kMaxContainerNesting = 4;

struct Submodel {
  double max_value;
  std::unique_ptr<DSP> model;
};

struct ContainerConfig : ModelConfig {
  ContainerConfig(nlohmann::json config, double expectedSampleRate);
  // The weights are not used: every submodel carries its own.
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
  int64_t KeptWeightCount(int64_t provided) const override;

  nlohmann::json config;
  double expected_sample_rate;
};

// The parser registered under "SlimmableContainer".
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expectedSampleRate);

class ContainerModel : public DSP, public SlimmableModel {
 public:
  // Throws when there are no submodels, their max values are not strictly ascending or end
  // below 1, a sample rate differs from the container's, or one is not 1-in, 1-out.
  ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);
  ~ContainerModel() override;

  void prewarm() override;
  // audio thread
  void process(double** input, double** output, int numFrames) override;
  int GetPrewarmSamples() override;
  void Reset(double sampleRate, int maxBufferSize) override;
  void SetPrewarmOnReset(bool prewarmOnReset) override;

  // The loader's thread only, never the main or the audio thread. Resets the submodel the size
  // selects (milliseconds, allocating), then makes it the active one. Holding the container's
  // mutex, it yields while the audio thread is still inside that submodel from before an
  // earlier switch, so a caller on the main thread would stall the user interface for a block.
  void SetSlimmableSize(double size) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override;

  size_t GetActiveIndex() const;

 private:
  // The first submodel whose max value is above the size; the last when none is (and for NaN).
  size_t _get_index_for_slimmable_size(double size) const;

  std::vector<Submodel> submodels_;
  // Low half: the active index. High half: 1 + the index of the submodel the audio thread is
  // inside, 0 while it is outside all. One word, so the audio thread picks a submodel and marks
  // itself inside it in one step.
  std::atomic<uint64_t> state_;
  std::mutex mutex_;  // serialises Reset and SetSlimmableSize
};

}  // namespace neural::container
