/*
 * Writes JSON text for the page and reads typed values out of a request's parameter array. Each
 * reader fetches its element through Param, which checks the array and the index, then tests the
 * JSON type itself and leaves a mismatch to WrongType. Both throw std::invalid_argument naming the
 * zero-based index, so a reader returns only a value of the wanted kind.
 */
#include "web/WebJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace webbridge {

namespace {

constexpr double kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();

const nlohmann::json& Param(const nlohmann::json& params, size_t index) {
  if (!params.is_array() || index >= params.size())
    throw std::invalid_argument("parameter " + std::to_string(index) + " is missing");
  return params[index];
}

[[noreturn]] void WrongType(size_t index, const char* wanted) {
  throw std::invalid_argument("parameter " + std::to_string(index) + " is not " + wanted);
}

}  // namespace

std::string WithCause(std::string_view sentence, const std::string& cause) {
  // Without this the sentence's full stop would stand before the colon.
  if (sentence.ends_with('.')) sentence.remove_suffix(1);
  return std::string(sentence) + ": " + cause;
}

std::string CompactJson(const nlohmann::json& value) {
  // The library's default error handler would throw on invalid UTF-8, and the whole answer would
  // be lost to one bad name.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

size_t ParamCount(const nlohmann::json& params) {
  return params.size();
}

int32_t ParamInt(const nlohmann::json& params, size_t index) {
  const nlohmann::json& p = Param(params, index);
  if (p.is_boolean()) return p.get<bool>() ? 1 : 0;
  // Tested before is_number_integer, which is true for unsigned values too: read as int64_t, a
  // value above its range would turn negative. 4294967296 gives 2147483647.
  if (p.is_number_unsigned()) {
    const uint64_t v = p.get<uint64_t>();
    return v > static_cast<uint64_t>(kInt32Max) ? static_cast<int32_t>(kInt32Max)
                                                : static_cast<int32_t>(v);
  }
  if (p.is_number_integer()) {
    const int64_t v = std::clamp<int64_t>(p.get<int64_t>(), std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(v);
  }
  if (p.is_number_float()) {
    const double v = p.get<double>();
    // clamp lets NaN through, and converting NaN to an integer is undefined. Other fractions lose
    // their decimals: -2.9 gives -2.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::trunc(std::clamp(v, kInt32Min, kInt32Max)));
  }
  WrongType(index, "an integer");
}

double ParamNumber(const nlohmann::json& params, size_t index) {
  const nlohmann::json& p = Param(params, index);
  if (!p.is_number()) WrongType(index, "a number");
  return p.get<double>();
}

bool ParamBool(const nlohmann::json& params, size_t index) {
  const nlohmann::json& p = Param(params, index);
  if (!p.is_boolean()) WrongType(index, "a boolean");
  return p.get<bool>();
}

const std::string& ParamString(const nlohmann::json& params, size_t index) {
  const nlohmann::json& p = Param(params, index);
  if (!p.is_string()) WrongType(index, "a string");
  // Refers into `params`, so it must not be used after the request is gone or changed.
  return p.get_ref<const std::string&>();
}

const nlohmann::json& ParamObject(const nlohmann::json& params, size_t index) {
  const nlohmann::json& p = Param(params, index);
  if (!p.is_object()) WrongType(index, "an object");
  return p;
}

float ToFloat(double value) {
  if (std::isnan(value)) return 0.0f;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

}  // namespace webbridge
