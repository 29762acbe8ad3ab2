#pragma once
// Typed reading of one key of a JSON object with a fallback; never throws for content.
// Any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// Returns the fallback unless `object` is an object holding `key` with a non-null value
// of a usable type:
// - std::string: a JSON string;
// - bool: a JSON boolean;
// - float: any JSON number, or a boolean as 0 or 1;
// - int32_t: an integer keeps its low 32 bits; a floating value is truncated toward zero
//   and saturated to the 32-bit range (NaN gives the fallback); a boolean gives 0 or 1.
template <typename T>
T Value(const nlohmann::json& object, const std::string& key, T fallback);

template <>
std::string Value<std::string>(const nlohmann::json&, const std::string&, std::string);
template <>
float Value<float>(const nlohmann::json&, const std::string&, float);
template <>
bool Value<bool>(const nlohmann::json&, const std::string&, bool);
template <>
int32_t Value<int32_t>(const nlohmann::json&, const std::string&, int32_t);
