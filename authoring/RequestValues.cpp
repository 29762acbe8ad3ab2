/*
 * Each typed read goes through one lookup that tells an absent member, which gives the caller's
 * fallback or an empty container, from a present one, whose type is then checked. A mismatch ends
 * in a single thrower, so the error carries the member's key and actual type. Numbers bound for 32
 * bits are saturated before the cast.
 */
#include "authoring/RequestValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace authoring {

namespace {

// The pointer refers into `object` and lives only as long as it. A member holding null is present,
// so it is returned and fails the caller's type check.
const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) ThrowWrongType("a request", object);
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// NaN is tested first because it fails both comparisons and would reach the integer cast
// unchanged.
double Saturated(double value) {
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  if (std::isnan(value)) return 0.0;
  return value < kLow ? kLow : (value > kHigh ? kHigh : value);
}

}  // namespace

void ThrowWrongType(const char* what, const nlohmann::json& value) {
  throw nlohmann::json::type_error::create(
      302, std::string(what) + " must not be " + value.type_name(), &value);
}

std::string TextOr(const nlohmann::json& object, const char* key, const std::string& fallback) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return fallback;
  if (!v->is_string()) ThrowWrongType(key, *v);
  return v->get<std::string>();
}

double NumberOr(const nlohmann::json& object, const char* key, double fallback) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return fallback;
  if (!v->is_number()) ThrowWrongType(key, *v);
  return v->get<double>();
}

bool FlagOr(const nlohmann::json& object, const char* key, bool fallback) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) ThrowWrongType(key, *v);
  return v->get<bool>();
}

int32_t IntegerOr(const nlohmann::json& object, const char* key, int32_t fallback) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return fallback;
  if (!v->is_number()) ThrowWrongType(key, *v);
  // Unsigned goes first, as is_number_integer() is also true for it: 18446744073709551615 read as
  // int64_t would be -1, not INT32_MAX.
  if (v->is_number_unsigned())
    return static_cast<int32_t>(std::min<uint64_t>(v->get<uint64_t>(), INT32_MAX));
  if (v->is_number_integer())
    return static_cast<int32_t>(
        std::clamp<int64_t>(v->get<int64_t>(), INT32_MIN, INT32_MAX));
  // Fractions are dropped: -1.9 gives -1.
  return static_cast<int32_t>(std::trunc(Saturated(v->get<double>())));
}

nlohmann::json ObjectOr(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return nlohmann::json::object();
  if (!v->is_object()) ThrowWrongType(key, *v);
  return *v;
}

nlohmann::json ArrayOr(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return nlohmann::json::array();
  if (!v->is_array()) ThrowWrongType(key, *v);
  return *v;
}

int32_t RoundToInt32(double value) {
  return static_cast<int32_t>(std::lround(Saturated(value)));
}

}  // namespace authoring
