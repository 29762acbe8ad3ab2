/*
 * Reads one key for each supported type. Each reader goes through one lookup that turns a
 * non-object, an absent key and a JSON null into the same null pointer, then tests the stored type
 * before converting, so a mismatch ends in the fallback instead of an exception. Numbers outside
 * the target's range follow explicit rules rather than an undefined cast.
 */
#include "pedal/JsonValue.h"

#include <cmath>
#include <limits>

namespace {

const nlohmann::json* Lookup(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into the caller's object, so it holds only while that object lives unchanged.
  return &*it;
}

float ToFloat(double d) {
  // Out-of-range conversion is undefined in C++; keep the IEEE outcome explicitly.
  constexpr double kMax = std::numeric_limits<float>::max();
  // NaN fails both comparisons and passes through the cast as NaN.
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

int32_t SaturateToInt32(double d, int32_t fallback) {
  if (std::isnan(d)) return fallback;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);  // truncates toward zero
}

}  // namespace

template <>
std::string Value<std::string>(const nlohmann::json& object, const std::string& key,
                               std::string fallback) {
  const auto* v = Lookup(object, key);
  if (v && v->is_string()) return v->get<std::string>();
  return fallback;
}

template <>
bool Value<bool>(const nlohmann::json& object, const std::string& key, bool fallback) {
  const auto* v = Lookup(object, key);
  if (v && v->is_boolean()) return v->get<bool>();
  return fallback;
}

template <>
float Value<float>(const nlohmann::json& object, const std::string& key, float fallback) {
  const auto* v = Lookup(object, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>() ? 1.0f : 0.0f;
  if (v->is_number_integer() || v->is_number_unsigned()) return ToFloat(v->get<double>());
  if (v->is_number_float()) return ToFloat(v->get<double>());
  return fallback;
}

template <>
int32_t Value<int32_t>(const nlohmann::json& object, const std::string& key, int32_t fallback) {
  const auto* v = Lookup(object, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  // Tested before is_number_integer, which is also true for unsigned numbers. Going through
  // uint32_t keeps the low 32 bits: 4294967297 becomes 1 and 4294967295 becomes -1.
  if (v->is_number_unsigned())
    return static_cast<int32_t>(static_cast<uint32_t>(v->get<uint64_t>()));
  if (v->is_number_integer())
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->get<int64_t>())));
  if (v->is_number_float()) return SaturateToInt32(v->get<double>(), fallback);
  return fallback;
}
