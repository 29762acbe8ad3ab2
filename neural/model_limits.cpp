/*
 * Checks values taken from a model's JSON configuration and turns each violation into a
 * std::runtime_error. Range and wholeness are tested on the widest form of a number before it is
 * narrowed to int or float, because narrowing first would hide the overflow. The size checks only
 * compare totals the caller has already computed, so they must run before the caller allocates.
 */
#include "neural/model_limits.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace neural {

void RequireObject(const nlohmann::json& config, const std::string& architecture) {
  if (!config.is_object())
    throw std::runtime_error(architecture + " config must be a JSON object.");
}

int ReadBoundedInt(const nlohmann::json& config, const char* key, const std::string& architecture,
                   int minValue, int maxValue, std::optional<int> fallback) {
  // A key present with a null value counts as present: it skips the fallback and fails in
  // get<double>.
  if (!config.contains(key)) {
    if (fallback) return *fallback;
    throw std::runtime_error(architecture + " config is missing \"" + key + "\".");
  }
  const auto& value = config.at(key);
  const double number = value.get<double>();
  // Negated so that NaN, which fails both comparisons, is refused too.
  if (!(number >= minValue && number <= maxValue))
    throw std::runtime_error(architecture + " config: \"" + key + "\" must be between " +
                             std::to_string(minValue) + " and " + std::to_string(maxValue) + ".");
  if (number != std::trunc(number))
    throw std::runtime_error(architecture + " config: \"" + key + "\" must be a whole number.");
  return value.get<int>();
}

bool ReadRequiredBool(const nlohmann::json& config, const char* key,
                      const std::string& architecture) {
  if (!config.contains(key))
    throw std::runtime_error(architecture + " config is missing \"" + key + "\".");
  return config.at(key).get<bool>();
}

int ReadInt(const nlohmann::json& value, const std::string& architecture) {
  const auto refuse = [&] {
    return std::runtime_error(architecture + " config: integer out of range");
  };
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The open bounds lie one beyond int's range, so 2147483647.5 passes here and is refused below
    // as a fraction.
    if (!(d > -2147483649.0 && d < 2147483648.0)) throw refuse();
    if (d != std::trunc(d))
      throw std::runtime_error(architecture + " config: " + value.dump() +
                               " is not a whole number.");
  } else if (value.is_number_unsigned()) {
    // Must precede the is_number_integer branch, which also accepts unsigned values; read as
    // int64_t, 2^64 - 1 would become -1 and pass.
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
      throw refuse();
  } else if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) throw refuse();
  }
  // Booleans reach this line unchecked and become 0 or 1; strings, null and containers throw here.
  return value.get<int>();
}

std::vector<int> ReadInts(const nlohmann::json& value, const std::string& architecture) {
  if (!value.is_array()) return value.get<std::vector<int>>();  // the library's type error
  std::vector<int> out;
  for (const auto& entry : value) out.push_back(ReadInt(entry, architecture));
  return out;
}

float FiniteFloat(double number, const std::string& what) {
  // Tested as a double, since casting 1e39 to float would be undefined; a tiny 1e-50 passes and
  // becomes 0.
  if (!(std::fabs(number) <= std::numeric_limits<float>::max()))
    throw std::runtime_error(what + " is beyond the float range.");
  return static_cast<float>(number);
}

void CheckHistorySize(const std::string& architecture, int64_t floats) {
  if (floats > kMaxHistoryFloats)
    throw std::runtime_error(architecture + " needs too much history (" + std::to_string(floats) +
                             " values).");
}

void CheckWeightCount(const std::string& architecture, int64_t expected, int64_t actual) {
  if (expected > kMaxWeights)
    throw std::runtime_error(architecture + " configuration needs " + std::to_string(expected) +
                             " weights, more than any model may have.");
  if (actual != expected)
    throw std::runtime_error(architecture + " model has " + std::to_string(actual) +
                             " weights but its configuration needs " + std::to_string(expected) +
                             ".");
}

NestingGuard::NestingGuard(int& depth, int limit, const std::string& refusal) : depth_(depth) {
  // Throws before the increment: a constructor that throws gets no destructor call, so nothing
  // would undo the count. With limit 3, depths 0 to 2 enter.
  if (depth_ >= limit) throw std::runtime_error(refusal);
  ++depth_;
}

}  // namespace neural
