#pragma once
// The standalone audio-settings requests: the page reads the host's devices and choices and
// hands changes to the host, which checks them, restarts the stream and saves them.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "web/WebCalls.h"

namespace webbridge {

void GetStandaloneAudioSettings(Stompforge& engine, WebRequest& request);
void SetStandaloneAudioSettings(Stompforge& engine, WebRequest& request);

// A number of the page's settings object saturated into 0..4294967295: fractions cut toward
// zero, NaN 0, booleans 0 or 1; any other JSON type throws the library's type error.
uint32_t SaturatedU32(const nlohmann::json& value);

}  // namespace webbridge
