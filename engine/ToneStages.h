#pragma once
// The tone stages a pedal's virtual knobs drive after the capture: level, tone low-pass,
// bass shelf, middle band, presence and dry/wet, all single precision with one-pole filters.
//
// audio thread: no allocation, no lock. The filter memories belong to one pedal slot; each
// virtual knob of the slot has its own, so two knobs of one kind never share a filter.

#include <array>

#include "engine/RuntimeConfig.h"

// Memories of one virtual knob: the middle band needs two, the other filters one.
struct ToneKnobMemory {
  float s[2] = {0.0f, 0.0f};
};
using PedalToneMemory = std::array<ToneKnobMemory, RuntimePedal::kMaxDspKnobs>;

// audio thread. Runs the pedal's virtual knobs in order over nFrames samples of `wet` (in
// place), then mixes with `dry` (the input after input gain) when a dry/wet knob asks for it.
// A knob whose value is not finite is skipped; a memory that is not finite after the chunk
// restarts at 0.
void ApplyToneStages(float* wet, const float* dry, int nFrames, const RuntimePedal& pedal,
                     const std::array<float, 8>& knobs, PedalToneMemory& memory,
                     float sampleRate) noexcept;
