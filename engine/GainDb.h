#pragma once
// The one rule for a gain in dB the engine accepts, from the page or from a saved state.

#include <cmath>

namespace engine {

constexpr float kMinGainDb = -24.0f;
constexpr float kMaxGainDb = 24.0f;

// Limits to -24..+24 dB; NaN (which no comparison would catch) means 0 dB.
inline float ClampGainDb(float db) {
  if (std::isnan(db)) return 0.0f;
  if (db < kMinGainDb) return kMinGainDb;
  return db > kMaxGainDb ? kMaxGainDb : db;
}

// 10^(dB/20) in single precision.
inline float GainDbToLinear(float db) {
  return std::pow(10.0f, db / 20.0f);
}

}  // namespace engine
