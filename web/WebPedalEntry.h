#pragma once
// One entry of the state's "pedals" array: what the page needs to draw and play a pedal.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pedal/PedalDefinition.h"
#include "web/WebStateReader.h"

namespace webbridge {

// Built under the repository lock; file problems and wrong-typed quick-setup values are
// set aside through the build's reader.
nlohmann::json MakePedalEntry(int32_t index, const PedalDefinition& pedal,
                              const std::vector<std::string>& favorites,
                              const std::array<float, 8>& knobValues, StateReader& reader);

}  // namespace webbridge
