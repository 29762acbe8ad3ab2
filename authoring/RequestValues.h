#pragma once
// Typed reads of the page's authoring requests. Unlike the pedal reader, a member present
// with the wrong JSON type is an error: it throws the JSON library's type error, and the
// request handler answers with its generic failure. Callers read every member they need
// before they touch the disk, so a bad request changes nothing. Any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace authoring {

// The text at `key`; `fallback` when absent. Any other type (null included) throws.
std::string TextOr(const nlohmann::json& object, const char* key, const std::string& fallback);
// Any JSON number; `fallback` when absent; anything else throws.
double NumberOr(const nlohmann::json& object, const char* key, double fallback);
// true or false; `fallback` when absent; anything else throws.
bool FlagOr(const nlohmann::json& object, const char* key, bool fallback);
// A number cut toward zero and saturated to 32 bits (1e300 is INT32_MAX, not undefined
// behaviour); `fallback` when absent; anything else throws.
int32_t IntegerOr(const nlohmann::json& object, const char* key, int32_t fallback);
// The member when it is an object (`{}` when absent); anything else throws.
nlohmann::json ObjectOr(const nlohmann::json& object, const char* key);
// The member when it is an array (`[]` when absent); anything else throws.
nlohmann::json ArrayOr(const nlohmann::json& object, const char* key);

// lround with the value saturated to 32 bits first; NaN gives 0.
int32_t RoundToInt32(double value);

// Throws the JSON library's type error naming `what`.
[[noreturn]] void ThrowWrongType(const char* what, const nlohmann::json& value);

}  // namespace authoring
