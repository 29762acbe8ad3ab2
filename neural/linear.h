#pragma once
// "Linear": one FIR kernel of receptive_field taps (plus an optional bias) applied to each
// channel, directly or through a zero-latency partitioned FFT convolution.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "neural/buffer.h"
#include "neural/linear_fft.h"
#include "neural/registry.h"

namespace neural {

enum class LinearImplementation { Auto = 0, Direct = 1, PartitionedFFT = 2 };

class Linear : public Buffer {
 public:
  // weights: the taps h[0] (current frame) .. h[rf - 1], then the bias when `bias` is set.
  Linear(int inChannels, int outChannels, int receptiveField, bool bias,
         const std::vector<float>& weights, double expectedSampleRate,
         LinearImplementation implementation = LinearImplementation::Auto);

  void process(double** input, double** output, int numFrames) override;
  // Also rebuilds the FFT state from zero.
  void SetMaxBufferSize(int maxBufferSize) override;

  LinearImplementation GetResolvedImplementation() const { return resolved_; }
  const LinearFFTState* GetFFTState() const { return fftState_.get(); }

 private:
  void _configure_implementation();
  void _process_direct(double** input, double** output, int numFrames) noexcept;
  void _process_fft(double** input, double** output, int numFrames) noexcept;

  std::vector<float> weight_;  // taps reversed: weight_[i] = h[rf - 1 - i]
  float bias_ = 0.0f;
  std::vector<float> kernel_;  // h in file order
  LinearImplementation requested_;
  LinearImplementation resolved_ = LinearImplementation::Direct;
  std::unique_ptr<LinearFFTState> fftState_;
};

namespace linear {

struct LinearConfig : ModelConfig {
  int receptive_field = 1;
  bool bias = false;
  int in_channels = 1;
  int out_channels = 1;
  LinearImplementation implementation = LinearImplementation::Auto;
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
  int64_t KeptWeightCount(int64_t provided) const override;
};

LinearConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
// Case-insensitive; "fast" and other unknown texts throw "Unsupported Linear implementation:
// <text>".
LinearImplementation parse_implementation(const std::string& text);
std::string implementation_to_string(LinearImplementation implementation);

}  // namespace linear
}  // namespace neural
