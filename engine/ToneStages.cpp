/*
 * Maps each knob position to a value in the knob's own range and lets that value drive one stage,
 * so a later stage hears what earlier ones wrote into the same buffer. Filter coefficients are
 * worked out once per call, while filter states live in the caller's memory and carry over to the
 * next call, which keeps the sound continuous across chunks. The dry/wet knob only sets a ratio,
 * applied after the loop.
 */
#include "engine/ToneStages.h"

#include <algorithm>
#include <cmath>

namespace {

// -2 pi f for the fixed cut-offs, in single precision: 180, 350, 1600 and 2800 Hz.
constexpr float kBassOmega = -1130.9734f;
constexpr float kMiddleLowOmega = -2199.115f;
constexpr float kMiddleHighOmega = -10053.097f;
constexpr float kPresenceOmega = -17592.92f;
constexpr float kMinusTwoPi = -6.2831855f;
// Mixes this close to fully wet leave the processed chunk as it is.
constexpr float kFullyWet = 0.999f;

void Scale(float* x, int n, float gain) {
  for (int i = 0; i < n; i++) x[i] *= gain;
}

// The cut-off is 400 * 50^(value / 12) Hz: value 0 gives 400 Hz, 12 gives 20000 Hz.
void ToneLowPass(float* x, int n, float value, float sampleRate, float& s) {
  const float a = std::exp(std::pow(50.0f, value / 12.0f) * 400.0f * kMinusTwoPi / sampleRate);
  const float k = 1.0f - a;
  for (int i = 0; i < n; i++) {
    s = s + (x[i] - s) * k;
    x[i] = s;
  }
}

void BassShelf(float* x, int n, float valueDb, float sampleRate, float& s) {
  const float k = 1.0f - std::exp(kBassOmega / sampleRate);
  // Gain of the added low part: 0 dB gives 0 and leaves the sample as it is, +20 dB gives 9, so
  // deep bass ends up ten times as loud.
  const float g = std::pow(10.0f, valueDb / 20.0f) - 1.0f;
  for (int i = 0; i < n; i++) {
    s = s + (x[i] - s) * k;
    x[i] = x[i] + s * g;
  }
}

void MiddleBand(float* x, int n, float valueDb, float sampleRate, float& low, float& high) {
  const float k1 = 1.0f - std::exp(kMiddleLowOmega / sampleRate);
  const float k2 = 1.0f - std::exp(kMiddleHighOmega / sampleRate);
  const float g = std::pow(10.0f, valueDb / 20.0f) - 1.0f;
  for (int i = 0; i < n; i++) {
    low = low + (x[i] - low) * k1;
    high = high + (x[i] - high) * k2;
    // The difference of the two low-passes is the band between their cut-offs.
    x[i] = x[i] + (high - low) * g;
  }
}

void Presence(float* x, int n, float value, float sampleRate, float& s) {
  const float k = 1.0f - std::exp(kPresenceOmega / sampleRate);
  // Values 0 to 1 map to 0 to 1.5 and the rest is clamped, so 0.5 adds 0.75 of the part above the
  // low-pass.
  const float h = value < 0.0f ? 0.0f : (std::min(value, 1.0f) * 1.5f + 1.0f) - 1.0f;
  for (int i = 0; i < n; i++) {
    s = s + (x[i] - s) * k;
    x[i] = x[i] + (x[i] - s) * h;
  }
}

void KeepFinite(float& s) {
  if (!std::isfinite(s)) s = 0.0f;
}

}  // namespace

void ApplyToneStages(float* wet, const float* dry, int nFrames, const RuntimePedal& pedal,
                     const std::array<float, 8>& knobs, PedalToneMemory& memory,
                     float sampleRate) noexcept {
  // Limited while still unsigned, so a huge count cannot turn negative in the cast.
  const int count = static_cast<int>(
      std::min<uint32_t>(pedal.dspKnobCount, static_cast<uint32_t>(RuntimePedal::kMaxDspKnobs)));
  if (count <= 0) return;
  float mix = 1.0f;
  for (int k = 0; k < count; k++) {
    const RuntimeDspKnob& knob = pedal.dspKnobs[k];
    // The mask keeps the index inside the eight knobs: 9 reads knob 1.
    float p = knobs[knob.parameterIndex & 7u];
    if (knob.logarithmic) p = p * p;
    const float v = knob.minValue + (knob.maxValue - knob.minValue) * p;
    // A range beyond float (config.json numbers of 1e39) must not reach the device.
    if (!std::isfinite(v)) continue;
    ToneKnobMemory& m = memory[static_cast<size_t>(k)];
    switch (knob.kind) {
      case kDspTone:
        ToneLowPass(wet, nFrames, v, sampleRate, m.s[0]);
        break;
      case kDspBass:
        BassShelf(wet, nFrames, v, sampleRate, m.s[0]);
        break;
      case kDspMiddle:
        MiddleBand(wet, nFrames, v, sampleRate, m.s[0], m.s[1]);
        break;
      case kDspPresence:
        Presence(wet, nFrames, v, sampleRate, m.s[0]);
        break;
      // With several dry/wet knobs the last one wins.
      case kDspDryWet:
        mix = v < 0.0f ? 0.0f : std::min(v, 1.0f);
        break;
      default:
        // Level relative to the default: v 1 with default 2 halves the signal, and a default of 0
        // or less leaves it alone.
        Scale(wet, nFrames, knob.defaultValue > 0.0f ? v / knob.defaultValue : 1.0f);
        break;
    }
    // A broken capture must not leave this pedal's filters stuck until the next reset.
    KeepFinite(m.s[0]);
    KeepFinite(m.s[1]);
  }
  if (nFrames > 0 && mix < kFullyWet) {
    for (int i = 0; i < nFrames; i++) wet[i] = dry[i] * (1.0f - mix) + wet[i] * mix;
  }
}
