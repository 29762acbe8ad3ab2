#pragma once
// JSON text for the page and the readers of a request's positional parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webbridge {

// No blanks, keys in byte order, raw UTF-8; an invalid UTF-8 sequence becomes U+FFFD.
std::string CompactJson(const nlohmann::json& value);

// A failure sentence ("The accent color could not be saved.") with its cause, a clause of
// SettingsStore::UpdateOrCause, in one sentence: "The accent color could not be saved:
// settings.json could not be written (No space left on device)."
std::string WithCause(std::string_view sentence, const std::string& cause);

// The JSON size of "params": an object counts its members, a scalar 1, null 0.
size_t ParamCount(const nlohmann::json& params);

// Readers of parameter `index`. A wrong JSON type (or "params" that is not an array) throws
// std::invalid_argument, which the frame answers with its generic error.
// int: a number (fractions cut toward zero) or a boolean, saturated to 32 bits.
int32_t ParamInt(const nlohmann::json& params, size_t index);
double ParamNumber(const nlohmann::json& params, size_t index);
bool ParamBool(const nlohmann::json& params, size_t index);
const std::string& ParamString(const nlohmann::json& params, size_t index);
const nlohmann::json& ParamObject(const nlohmann::json& params, size_t index);

// A double limited to the float range first, so huge values never convert out of range.
float ToFloat(double value);

// A float member widened for the page.
inline nlohmann::json Widened(float value) {
  return nlohmann::json(static_cast<double>(value));
}

}  // namespace webbridge
