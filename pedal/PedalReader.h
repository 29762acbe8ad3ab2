#pragma once
// Reads a pedal folder's "config.json" into a PedalDefinition. Lenient: content problems
// fall back to defaults, so every folder yields a complete record. Stateless; any thread.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pedal/PedalDefinition.h"

PedalDefinition ParsePedal(const std::filesystem::path& folder);

// One entry of config.json's "knobs" as ParsePedal reads it (every key spelling it accepts).
PedalKnob ParseKnob(const nlohmann::json& entry);

// A "colour" text of config.json as 0xAARRGGBB ("ff000000", "#rrggbb", "0xaarrggbb").
uint32_t ParseColour(std::string_view text);
