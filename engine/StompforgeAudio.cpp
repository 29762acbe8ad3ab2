// Block processing: input gain, capture, tone stages and output gain, meters and CPU time.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/audio/DenormalGuard.h"
#include "engine/GainDb.h"
#include "engine/Stompforge.h"

namespace {

// One-pole glide time constant of the two gains.
constexpr double kGainGlideSeconds = 0.008;

uint64_t SteadyNanos() noexcept {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Raises a meter to `peak`; never lowers it (the idle poll takes it with an exchange).
void RaisePeak(std::atomic<float>& meter, float peak) noexcept {
  float seen = meter.load();
  while (peak > seen && !meter.compare_exchange_weak(seen, peak)) {
  }
}

// Whether the glide from `gain` towards `target` stays where it is: then every further step
// of the block does too (the target holds for the block), and the chunk can take the gain as
// a constant, with the very same samples.
bool IsSettled(float gain, float target, float coefficient) noexcept {
  return gain + (target - gain) * coefficient == gain;
}

// A broken input, capture or knob range must not reach the capture, the device or the meters.
float Finite(float y) noexcept {
  return std::isfinite(y) ? y : 0.0f;
}

}  // namespace

void Stompforge::SetInputGainDb(float db) {
  const float clamped = engine::ClampGainDb(db);
  inputGainDb.exchange(clamped);
  inputGainLinear.exchange(engine::GainDbToLinear(clamped));
}

void Stompforge::SetOutputGainDb(float db) {
  const float clamped = engine::ClampGainDb(db);
  outputGainDb.exchange(clamped);
  outputGainLinear.exchange(engine::GainDbToLinear(clamped));
}

void Stompforge::OnReset() {
  engineSampleRate = GetSampleRate();
  const int chunk = std::max(1, GetBlockSize());
  wetBuffer.assign(static_cast<size_t>(chunk), 0.0f);
  dryBuffer.assign(static_cast<size_t>(chunk), 0.0f);
  toneFilterState = {};
  inputGainSmoothed = inputGainLinear.load();
  outputGainSmoothed = outputMuted.load() ? 0.0f : outputGainLinear.load();
  gainSmoothingCoefficient = static_cast<float>(
      1.0 - std::exp(-1.0 / (std::max(engineSampleRate, 1.0) * kGainGlideSeconds)));
  namEngine.Prepare(engineSampleRate, chunk);
  // The loader picks the capture again for the new format.
  RequestReload();
}

void Stompforge::ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept {
  if (nFrames < 1) return;
  plugin::DenormalGuard denormals;
  const auto available =
      static_cast<uint64_t>(static_cast<double>(nFrames) * 1e9 / std::max(engineSampleRate, 1.0));
  const uint64_t start = SteadyNanos();
  const int nIn = NChannelsConnected(plugin::kInput);
  const int nOut = NChannelsConnected(plugin::kOutput);

  if (nIn == 0) {
    for (int c = 0; c < nOut; c++) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
  } else {
    std::array<float, kNumKnobParams> knobs;
    for (size_t k = 0; k < knobs.size(); k++) knobs[k] = knobValues[k].load();
    const float targetIn = inputGainLinear.load();
    const float targetOut = outputMuted.load() ? 0.0f : outputGainLinear.load();
    const RuntimeConfig* config = AcquireRuntimeConfig();
    const int32_t pedalIndex = activePedalIndex.load();
    const RuntimePedal* pedal = config && pedalIndex >= 0 && pedalIndex < config->pedalCount
                                    ? &config->pedals[pedalIndex]
                                    : nullptr;
    const int chunk = static_cast<int>(wetBuffer.size());
    const double* input = inputs[0];
    float blockInPeak = 0.0f;
    float blockOutPeak = 0.0f;
    if (chunk < 1) {
      // Before the first reset: the gains alone, no glide, capture or tone stages.
      ReleaseRuntimeConfig();
      const float gain = targetIn * targetOut;
      for (int i = 0; i < nFrames; i++) {
        const double y = input[i] * static_cast<double>(gain);
        const bool finite = std::isfinite(y);
        for (int c = 0; c < nOut; c++) outputs[c][i] = finite ? y : 0.0;
        const float x = static_cast<float>(input[i]);
        blockInPeak = std::max(blockInPeak, Finite(std::fabs(x * targetIn)));
        blockOutPeak = std::max(blockOutPeak, finite ? std::fabs(x * targetIn * targetOut) : 0.0f);
      }
    } else {
      float* wet = wetBuffer.data();
      float* dry = dryBuffer.data();
      for (int offset = 0; offset < nFrames; offset += chunk) {
        const int n = std::min(chunk, nFrames - offset);
        const float c = gainSmoothingCoefficient;
        // A non-finite sample would stay in a capture's memory (an LSTM's state until the
        // next load, a WaveNet's history for its receptive field): it enters as silence.
        if (IsSettled(inputGainSmoothed, targetIn, c)) {
          const float g = inputGainSmoothed;
          for (int i = 0; i < n; i++)
            wet[i] = dry[i] = Finite(static_cast<float>(input[offset + i]) * g);
        } else {
          for (int i = 0; i < n; i++) {
            inputGainSmoothed += (targetIn - inputGainSmoothed) * c;
            wet[i] = dry[i] = Finite(static_cast<float>(input[offset + i]) * inputGainSmoothed);
          }
        }
        for (int i = 0; i < n; i++) blockInPeak = std::max(blockInPeak, std::fabs(dry[i]));
        namEngine.Process(wet, n);
        ApplyVirtualKnobs(wet, dry, n, pedalIndex, pedal, knobs);
        if (IsSettled(outputGainSmoothed, targetOut, c)) {
          const float g = outputGainSmoothed;
          for (int i = 0; i < n; i++) wet[i] = Finite(wet[i] * g);
        } else {
          for (int i = 0; i < n; i++) {
            outputGainSmoothed += (targetOut - outputGainSmoothed) * c;
            wet[i] = Finite(wet[i] * outputGainSmoothed);
          }
        }
        for (int i = 0; i < n; i++) blockOutPeak = std::max(blockOutPeak, std::fabs(wet[i]));
        for (int ch = 0; ch < nOut; ch++) {
          double* out = outputs[ch] + offset;
          for (int i = 0; i < n; i++) out[i] = static_cast<double>(wet[i]);
        }
      }
      ReleaseRuntimeConfig();
    }
    RaisePeak(inputPeak, blockInPeak);
    RaisePeak(outputPeak, blockOutPeak);
  }
  cpuNanosUsed.fetch_add(SteadyNanos() - start);
  cpuNanosAvailable.fetch_add(available);
}

void Stompforge::ApplyVirtualKnobs(float* wet, const float* dry, int nFrames, int pedalIndex,
                                   const RuntimePedal* pedal,
                                   const std::array<float, kNumKnobParams>& knobs) noexcept {
  if (!pedal || pedalIndex < 0 || pedalIndex >= RuntimeConfig::kMaxPedals) return;
  ApplyToneStages(wet, dry, nFrames, *pedal, knobs,
                  toneFilterState[static_cast<size_t>(pedalIndex)],
                  static_cast<float>(engineSampleRate));
}
