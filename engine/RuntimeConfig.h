#pragma once
// The pedal list as the audio thread sees it: one flat record without strings or pointers,
// built on the UI thread from the repository and published by pointer exchange (Stompforge).
// A published record is never changed; readers only read it between acquire and release.

#include <cstdint>

class PedalRepository;

enum DspKnobKind : uint8_t {
  kDspLevel = 0,
  kDspTone = 1,
  kDspBass = 2,
  kDspMiddle = 3,
  kDspPresence = 4,
  kDspDryWet = 5,
};

// One virtual knob of a pedal: it drives a tone stage instead of choosing captures.
struct RuntimeDspKnob {
  uint32_t parameterIndex = 0;  // always 0..7
  float minValue = 0.0f;        // value at knob position 0
  float maxValue = 1.0f;        // value at knob position 1
  float defaultValue = 0.5f;    // neutral value of the level stage
  uint8_t logarithmic = 0;      // 1: the position is squared before mapping
  uint8_t kind = kDspLevel;     // DspKnobKind
};

struct RuntimePedal {
  static constexpr int kMaxDspKnobs = 5;

  uint32_t plainKnobMask = 0;  // bit p: a capture-choosing knob drives parameter p
  uint32_t dspKnobCount = 0;   // 0..5
  RuntimeDspKnob dspKnobs[kMaxDspKnobs] = {};
};

struct RuntimeConfig {
  static constexpr int kMaxPedals = 30;

  int32_t pedalCount = 0;  // 0..30
  RuntimePedal pedals[kMaxPedals] = {};
};

// UI thread, under the repository lock. Describes the first 30 pedals of the list; entries
// past the count keep their defaults.
void BuildRuntimeConfig(const PedalRepository& repository, RuntimeConfig& config);
