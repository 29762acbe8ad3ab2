#pragma once
// Reads a pedal folder's "config.json" into a PedalDefinition. Lenient: content problems
// fall back to defaults, so every folder yields a complete record. Stateless; any thread.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "pedal/PedalDefinition.h"

PedalDefinition ParsePedal(const std::filesystem::path& folder);

// A "colour" text of config.json as 0xAARRGGBB ("ff000000", "#rrggbb", "0xaarrggbb").
uint32_t ParseColour(std::string_view text);
