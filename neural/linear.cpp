/*
 * Filters each input channel that has a matching output channel with one shared FIR kernel, either
 * by direct correlation or by a direct head plus an FFT tail. Both paths append the block to
 * Buffer's history, read back from it and only then advance the offset. The JSON side parses a
 * configuration into a LinearConfig, which checks the weight count and builds the model.
 */
#include "neural/linear.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "neural/model_limits.h"
#include "neural/vector_math.h"

namespace neural {
namespace {

// Kernels up to this many taps run directly in automatic mode.
constexpr int kDirectMaxTaps = 256;

// Everything the configuration decides is checked before the base class reserves history.
int CheckedReceptiveField(int inChannels, int receptiveField, bool bias, int64_t weightCount) {
  if (receptiveField < 1 || receptiveField > kMaxReceptiveField)
    throw std::runtime_error("Linear receptive_field must be between 1 and " +
                             std::to_string(kMaxReceptiveField) + ".");
  if (inChannels > kMaxChannels)
    throw std::runtime_error("Linear has more than " + std::to_string(kMaxChannels) + " channels.");
  // The base keeps 32 receptive fields of history per input channel.
  CheckHistorySize("Linear", int64_t{32} * receptiveField * inChannels);
  // The count must match exactly, since the constructor indexes the weights without checking
  // again: 3 taps with a bias need 4 weights.
  if (weightCount != int64_t{receptiveField} + (bias ? 1 : 0))
    throw std::runtime_error(
        "Params vector does not match expected size based on architecture parameters");
  // Returning the value lets the checks sit in the base initializer's argument, so they finish
  // before Buffer's constructor starts.
  return receptiveField;
}

}  // namespace

Linear::Linear(int inChannels, int outChannels, int receptiveField, bool bias,
               const std::vector<float>& weights, double expectedSampleRate,
               LinearImplementation implementation)
    : Buffer(inChannels, outChannels,
             CheckedReceptiveField(inChannels, receptiveField, bias,
                                   static_cast<int64_t>(weights.size())),
             expectedSampleRate),
      requested_(implementation) {
  kernel_.assign(weights.begin(), weights.begin() + receptiveField);
  // Reversed so that a forward dot product over history, oldest sample first, pairs tap 0 with the
  // newest sample.
  weight_.assign(kernel_.rbegin(), kernel_.rend());
  bias_ = bias ? weights[static_cast<size_t>(receptiveField)] : 0.0f;
  _configure_implementation();
}

void Linear::_configure_implementation() {
  // Auto keeps 256 taps direct and switches to the FFT at 257; an explicit request applies at
  // either length.
  const bool useFft =
      requested_ == LinearImplementation::PartitionedFFT ||
      (requested_ == LinearImplementation::Auto && receptiveField_ > kDirectMaxTaps);
  resolved_ = useFft ? LinearImplementation::PartitionedFFT : LinearImplementation::Direct;
  // Only channels with both an input and an output are filtered, so 2 in and 1 out need FFT state
  // for one.
  if (useFft)
    fftState_ = std::make_unique<LinearFFTState>(kernel_,
                                                 std::min(NumInputChannels(), NumOutputChannels()));
  else
    fftState_.reset();
}

void Linear::SetMaxBufferSize(int maxBufferSize) {
  Buffer::SetMaxBufferSize(maxBufferSize);
  // The FFT state carries past input of its own, so it is rebuilt along with Buffer's preparation;
  // a kept one could ring old sound into the new run. This allocates, so it must stay off the
  // audio thread.
  _configure_implementation();
}

void Linear::process(double** input, double** output, int numFrames) {
  ProcessInPieces(input, output, numFrames, [this](double** in, double** out, int n) {
    if (resolved_ == LinearImplementation::PartitionedFFT)
      _process_fft(in, out, n);
    else
      _process_direct(in, out, n);
  });
}

void Linear::_process_direct(double** input, double** output, int numFrames) noexcept {
  _update_buffers_(input, numFrames);
  const int channels = std::min(NumInputChannels(), NumOutputChannels());
  for (int c = 0; c < channels; c++) {
    // Points at the oldest sample the first output needs: with 4 taps and inputOffset_ 128 it is
    // index 125, and the window ends at 128, the block's first new sample.
    const float* history =
        inputHistories_[static_cast<size_t>(c)].data() + inputOffset_ - receptiveField_ + 1;
    vector_math::Correlate(weight_.data(), receptiveField_, history, bias_, output[c], numFrames);
  }
  SilenceOutputs(output, channels, numFrames);
  // Comes last because the history pointers above count from inputOffset_, which must still mark
  // the block's first frame.
  _advance_input_buffer_(numFrames);
}

void Linear::_process_fft(double** input, double** output, int numFrames) noexcept {
  _update_buffers_(input, numFrames);
  const int channels = std::min(NumInputChannels(), NumOutputChannels());
  const int head = fftState_->HeadLength();
  // With 1000 taps and a head of 64 this is index 936, which holds tap 63; index 999 holds tap 0.
  const float* headWeight = weight_.data() + (receptiveField_ - head);  // first H taps, reversed
  for (int t = 0; t < numFrames; t++) {
    for (int c = 0; c < channels; c++) {
      const float* current = inputHistories_[static_cast<size_t>(c)].data() + inputOffset_ + t;
      // Taken before this frame's sample is pushed, so the tail can hold only earlier input; the
      // newest samples reach the output through the head.
      const float tail = fftState_->TakeTail(c);
      // The bias is added here alone, as the FFT state was built from the kernel without it.
      const float headSum = bias_ + vector_math::Dot(headWeight, current - head + 1, head);
      output[c][t] = static_cast<double>(tail + headSum);
      fftState_->PushInput(c, *current);
    }
    // Called once per frame, after each channel has taken its tail and pushed its sample, not once
    // per channel.
    fftState_->EndFrame();
  }
  SilenceOutputs(output, channels, numFrames);
  _advance_input_buffer_(numFrames);
}

namespace linear {

LinearImplementation parse_implementation(const std::string& text) {
  std::string lower = text;
  // Lowers only A to Z, so the result does not depend on the locale; the error below still quotes
  // the text as given.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (lower == "auto") return LinearImplementation::Auto;
  if (lower == "direct" || lower == "legacy" || lower == "old") return LinearImplementation::Direct;
  if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
    return LinearImplementation::PartitionedFFT;
  throw std::runtime_error("Unsupported Linear implementation: " + text);
}

// Aliases do not survive a round trip: "legacy" parses to Direct and comes back as "direct".
std::string implementation_to_string(LinearImplementation implementation) {
  switch (implementation) {
    case LinearImplementation::Auto:
      return "auto";
    case LinearImplementation::Direct:
      return "direct";
    case LinearImplementation::PartitionedFFT:
      return "fft";
  }
  throw std::runtime_error("Unsupported Linear implementation enum");
}

LinearConfig parse_config_json(const nlohmann::json& config) {
  RequireObject(config, "Linear");
  LinearConfig parsed;
  parsed.receptive_field =
      ReadBoundedInt(config, "receptive_field", "Linear", 1, kMaxReceptiveField);
  parsed.bias = ReadRequiredBool(config, "bias", "Linear");
  parsed.in_channels = ReadBoundedInt(config, "in_channels", "Linear", 1, kMaxChannels, 1);
  parsed.out_channels = ReadBoundedInt(config, "out_channels", "Linear", 1, kMaxChannels, 1);
  // Without the key, LinearConfig's own default stands.
  if (config.contains("implementation"))
    parsed.implementation = parse_implementation(config.at("implementation").get<std::string>());
  return parsed;
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, double expectedSampleRate) {
  return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights,
                                  expectedSampleRate, implementation);
}

// Repeats the constructor's checks on the file's count, so a mismatch is refused before a long
// weight list is read again and stored. The model uses the whole list, so the count comes back
// unchanged.
int64_t LinearConfig::KeptWeightCount(int64_t provided) const {
  CheckedReceptiveField(in_channels, receptive_field, bias, provided);
  return provided;
}

// The sample rate is ignored here because create receives it later.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
  return std::make_unique<LinearConfig>(parse_config_json(config));
}

namespace {
// Constructed at namespace scope to register the parser under the architecture name that
// parse_model_config_json looks up.
const ConfigParserHelper _register_Linear("Linear", create_config);
}

}  // namespace linear
}  // namespace neural
