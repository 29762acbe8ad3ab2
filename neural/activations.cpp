/*
 * Turns a model's activation settings into ready objects and does their element-wise math in
 * place. A name or json object becomes an ActivationConfig, which get_activation resolves either
 * to a shared entry of one process-wide registry or to a new object holding its own parameters;
 * the caller then runs apply on its buffers. The fast-tanh and lookup-table switches work by
 * replacing registry entries, with the displaced entry kept for the matching disable call. They
 * therefore affect later lookups only: a pointer fetched earlier keeps its object.
 */
#include "neural/activations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "neural/model_limits.h"
#include "neural/vector_math.h"

namespace neural::activations {
namespace {

struct NameEntry {
  const char* name;
  ActivationType type;
};

// The accepted spellings, matched case-sensitively. Both spellings of the leaky hard tanh give one
// type, which RegistryName maps back to the single spelling used as a registry key.
constexpr NameEntry kNames[] = {
    {"Tanh", ActivationType::Tanh},
    {"Hardtanh", ActivationType::Hardtanh},
    {"Fasttanh", ActivationType::Fasttanh},
    {"ReLU", ActivationType::ReLU},
    {"LeakyReLU", ActivationType::LeakyReLU},
    {"PReLU", ActivationType::PReLU},
    {"Sigmoid", ActivationType::Sigmoid},
    {"SiLU", ActivationType::SiLU},
    {"Hardswish", ActivationType::Hardswish},
    {"LeakyHardtanh", ActivationType::LeakyHardtanh},
    {"LeakyHardTanh", ActivationType::LeakyHardtanh},
    {"Softsign", ActivationType::Softsign},
};

ActivationType TypeFromName(const std::string& name) {
  for (const auto& entry : kNames)
    if (name == entry.name) return entry.type;
  throw std::runtime_error("Unknown activation type: " + name);
}

// These strings must equal the keys of Registry::byName, since get_activation looks the result up
// there. The null return is reached only by a value outside the enumerators.
const char* RegistryName(ActivationType type) {
  switch (type) {
    case ActivationType::Tanh:
      return "Tanh";
    case ActivationType::Hardtanh:
      return "Hardtanh";
    case ActivationType::Fasttanh:
      return "Fasttanh";
    case ActivationType::ReLU:
      return "ReLU";
    case ActivationType::LeakyReLU:
      return "LeakyReLU";
    case ActivationType::PReLU:
      return "PReLU";
    case ActivationType::Sigmoid:
      return "Sigmoid";
    case ActivationType::SiLU:
      return "SiLU";
    case ActivationType::Hardswish:
      return "Hardswish";
    case ActivationType::LeakyHardtanh:
      return "LeakyHardtanh";
    case ActivationType::Softsign:
      return "Softsign";
  }
  return nullptr;
}

// Wraps a registry member in a shared pointer whose deleter does nothing: the registry owns the
// object, and dropping the last pointer must not free it.
template <class T>
Activation::Ptr Static(T& instance) {
  return Activation::Ptr(&instance, [](Activation*) {});
}

// The activation members must stay declared above byName, whose initializer takes their addresses.
// The map points into this very object, so a copy of the registry would still refer to the
// original's members.
struct Registry {
  ActivationTanh tanh;
  ActivationHardTanh hardTanh;
  ActivationFastTanh fastTanh;
  ActivationReLU relu;
  ActivationLeakyReLU leakyRelu{0.01f};
  ActivationPReLU prelu{0.01f};
  ActivationSigmoid sigmoid;
  ActivationSwish swish;
  ActivationHardSwish hardSwish;
  ActivationLeakyHardTanh leakyHardTanh{-1.0f, 1.0f, 0.01f, 0.01f};
  ActivationSoftsign softsign;
  std::unordered_map<std::string, Activation::Ptr> byName{
      {"Tanh", Static(tanh)},
      {"Hardtanh", Static(hardTanh)},
      {"Fasttanh", Static(fastTanh)},
      {"ReLU", Static(relu)},
      {"LeakyReLU", Static(leakyRelu)},
      {"Sigmoid", Static(sigmoid)},
      {"SiLU", Static(swish)},
      {"Hardswish", Static(hardSwish)},
      {"LeakyHardtanh", Static(leakyHardTanh)},
      {"PReLU", Static(prelu)},
      {"Softsign", Static(softsign)},
  };
  // Entries displaced by the switches, empty until a first enable, which the disable functions
  // check. tanhBackup serves both the fast-tanh switch and a Tanh table.
  Activation::Ptr tanhBackup, sigmoidBackup, siluBackup;
};

// Built on the first call; the language makes that construction thread-safe, but later reads and
// writes of the map take no lock.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The fallback covers an absent key only. A key that is present with a non-number, null included,
// throws from the json library.
float ReadFloat(const nlohmann::json& object, const char* type, const char* key, float fallback) {
  if (!object.contains(key)) return fallback;
  return FiniteFloat(object.at(key).get<double>(), std::string(type) + " \"" + key + "\"");
}

}  // namespace

std::atomic<bool> Activation::using_fast_tanh{false};

// Leaves every parameter empty, so get_activation supplies the defaults.
ActivationConfig ActivationConfig::simple(ActivationType type) {
  ActivationConfig config;
  config.type = type;
  return config;
}

// A bare "LeakyReLU" leaves the slope empty and later resolves to the shared entry, while {"type":
// "LeakyReLU"} stores 0.01 and gets its own object. An object without "type" throws, and
// parameters that the type does not use are ignored.
ActivationConfig ActivationConfig::from_json(const nlohmann::json& value) {
  if (value.is_string()) return simple(TypeFromName(value.get<std::string>()));
  if (!value.is_object())
    throw std::runtime_error("Invalid activation config: expected string or object");
  ActivationConfig config = simple(TypeFromName(value.at("type").get<std::string>()));
  switch (config.type) {
    case ActivationType::LeakyReLU:
      config.negative_slope = ReadFloat(value, "LeakyReLU", "negative_slope", 0.01f);
      break;
    case ActivationType::LeakyHardtanh:
      config.min_val = ReadFloat(value, "LeakyHardtanh", "min_val", -1.0f);
      config.max_val = ReadFloat(value, "LeakyHardtanh", "max_val", 1.0f);
      config.min_slope = ReadFloat(value, "LeakyHardtanh", "min_slope", 0.01f);
      config.max_slope = ReadFloat(value, "LeakyHardtanh", "max_slope", 0.01f);
      break;
    case ActivationType::PReLU:
      // A single slope wins when both keys are present, so at most one of the two fields is ever
      // set here. With neither, both stay empty and get_activation uses 0.01.
      if (value.contains("negative_slope")) {
        config.negative_slope = ReadFloat(value, "PReLU", "negative_slope", 0.01f);
      } else if (value.contains("negative_slopes")) {
        const auto numbers = value.at("negative_slopes").get<std::vector<double>>();
        if (numbers.empty())
          throw std::runtime_error("PReLU \"negative_slopes\" must not be empty.");
        std::vector<float> slopes;
        for (const double number : numbers)
          slopes.push_back(FiniteFloat(number, "PReLU \"negative_slopes\""));
        config.negative_slopes = std::move(slopes);
      }
      break;
    default:
      break;
  }
  return config;
}

Activation::Ptr Activation::get_activation(const std::string& name) {
  auto& map = TheRegistry().byName;
  // find rather than operator[], which would insert an empty entry for an unknown name.
  const auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

Activation::Ptr Activation::get_activation(const ActivationConfig& config) {
  switch (config.type) {
    case ActivationType::LeakyReLU:
      if (config.negative_slope)
        return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
      return get_activation("LeakyReLU");
    case ActivationType::PReLU:
      if (config.negative_slopes) return std::make_shared<ActivationPReLU>(*config.negative_slopes);
      return std::make_shared<ActivationPReLU>(config.negative_slope.value_or(0.01f));
    case ActivationType::LeakyHardtanh:
      return std::make_shared<ActivationLeakyHardTanh>(
          config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f),
          config.min_slope.value_or(0.01f), config.max_slope.value_or(0.01f));
    default: {
      // Going through the name, not a registry member, lets Tanh, Sigmoid and SiLU pick up
      // whichever entry the switches have installed.
      const char* name = RegistryName(config.type);
      return name ? get_activation(name) : nullptr;
    }
  }
}

void Activation::enable_fast_tanh() {
  auto& registry = TheRegistry();
  using_fast_tanh.store(true);
  auto& slot = registry.byName["Tanh"];
  const auto& fast = registry.byName["Fasttanh"];
  // Without this test a second enable would overwrite the backup with the fast version itself, and
  // disabling could no longer bring the earlier entry back.
  if (slot != fast) {
    registry.tanhBackup = slot;
    slot = fast;
  }
}

void Activation::disable_fast_tanh() {
  auto& registry = TheRegistry();
  using_fast_tanh.store(false);
  auto& slot = registry.byName["Tanh"];
  // Restores only while the fast version is still installed; a Tanh table enabled in the meantime
  // stays in place.
  if (slot == registry.byName["Fasttanh"] && registry.tanhBackup) slot = registry.tanhBackup;
}

void Activation::enable_lut(const std::string& name, float min, float max, unsigned long size) {
  auto& registry = TheRegistry();
  float (*f)(float) = nullptr;
  Ptr* backup = nullptr;
  if (name == "Tanh") {
    // std::tanh is overloaded, so the lambda picks the float version and converts to the plain
    // function pointer the table takes.
    f = [](float x) { return std::tanh(x); };
    backup = &registry.tanhBackup;
  } else if (name == "Sigmoid") {
    f = sigmoid;
    backup = &registry.sigmoidBackup;
  } else if (name == "SiLU") {
    f = swish;
    backup = &registry.siluBackup;
  } else {
    throw std::runtime_error(
        "Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
  }
  // Built before the registry is touched: if the constructor rejects the range or size, the
  // current entry and its backup are unchanged.
  auto table = std::make_shared<FastLUTActivation>(min, max, size, f);
  auto& slot = registry.byName[name];
  *backup = slot;
  slot = std::move(table);
}

void Activation::disable_lut(const std::string& name) {
  auto& registry = TheRegistry();
  Ptr* backup = nullptr;
  if (name == "Tanh")
    backup = &registry.tanhBackup;
  else if (name == "Sigmoid")
    backup = &registry.sigmoidBackup;
  else if (name == "SiLU")
    backup = &registry.siluBackup;
  else
    throw std::runtime_error(
        "Tried to disable LUT for a function other than Tanh, Sigmoid, or SiLU");
  // A table never enabled leaves the current entry in place rather than an empty one.
  if (*backup) registry.byName[name] = *backup;
}

void ActivationTanh::apply(float* data, long size) noexcept {
  vector_math::Tanh(data, size);
}

void ActivationFastTanh::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) data[i] = fast_tanh(data[i]);
}

void ActivationHardTanh::apply(float* data, long size) noexcept {
  // NaN becomes -1, because std::max returns its first argument when the comparison fails.
  for (long i = 0; i < size; i++) data[i] = std::min(1.0f, std::max(-1.0f, data[i]));
}

void ActivationReLU::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

void ActivationLeakyReLU::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) data[i] = data[i] > 0.0f ? data[i] : slope_ * data[i];
}

ActivationPReLU::ActivationPReLU(std::vector<float> slopes) : slopes_(std::move(slopes)) {
  // Both apply overloads take an index modulo the slope count, so an empty list would divide by
  // zero.
  if (slopes_.empty()) throw std::runtime_error("PReLU \"negative_slopes\" must not be empty.");
}

void ActivationPReLU::apply(float* data, long size) noexcept {
  const long count = static_cast<long>(slopes_.size());
  for (long i = 0; i < size; i++) {
    // Slopes repeat along the flat data: with slopes 0.1 and 0.2, three inputs of -1 give -0.1,
    // -0.2, -0.1. This lines up with matrix rows only if the row count is a multiple of the slope
    // count.
    const float slope = slopes_[static_cast<size_t>(i % count)];
    data[i] = data[i] > 0.0f ? data[i] : slope * data[i];
  }
}

void ActivationPReLU::apply(Eigen::MatrixXf& matrix) noexcept {
  const long count = static_cast<long>(slopes_.size());
  for (Eigen::Index c = 0; c < matrix.cols(); c++)
    for (Eigen::Index r = 0; r < matrix.rows(); r++) {
      // Indexed by row, so each column starts again at the first slope. With 3 rows and 2 slopes,
      // the flat version would start the second column at slope 3 % 2 = 1 instead.
      const float slope = slopes_[static_cast<size_t>(r % count)];
      float& x = matrix(r, c);
      x = x > 0.0f ? x : slope * x;
    }
}

void ActivationSigmoid::apply(float* data, long size) noexcept {
  vector_math::Sigmoid(data, size);
}

void ActivationSwish::apply(float* data, long size) noexcept {
  vector_math::Swish(data, size);
}

void ActivationHardSwish::apply(float* data, long size) noexcept {
  const float sixth = 0.16666667f;
  for (long i = 0; i < size; i++) {
    const float x = data[i];
    // The factor x + 3 limited to 0..6. For x = 1 it is 4, giving 1 * 4 / 6 = 0.667; from x = 3
    // upwards it is 6 and x passes through, up to rounding.
    const float c = x + 3.0f < 0.0f ? 0.0f : std::min(6.0f, x + 3.0f);
    // Written so that -inf gives 0 rather than -inf * 0.
    data[i] = c == 0.0f ? 0.0f : x * c * sixth;
  }
}

// Each outer line starts from its limit, so the curve has no jump there: with limits -1 and 1 and
// slopes 0.01, an input of 3 gives 2 * 0.01 + 1 = 1.02. Values inside the limits, and NaN, are
// left unwritten.
void ActivationLeakyHardTanh::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) {
    const float x = data[i];
    if (x < min_)
      data[i] = (x - min_) * minSlope_ + min_;
    else if (x > max_)
      data[i] = (x - max_) * maxSlope_ + max_;
  }
}

void ActivationSoftsign::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) {
    const float x = data[i];
    // Infinity over infinity would be NaN, so infinite inputs take the limit of 1 with their sign.
    // A finite 3 gives 3 / 4 = 0.75.
    data[i] = std::isinf(x) ? std::copysign(1.0f, x) : x / (1.0f + std::fabs(x));
  }
}

FastLUTActivation::FastLUTActivation(float min, float max, unsigned long size, float (*f)(float))
    : min_(min), max_(max), size_(size) {
  if (size < 2) throw std::runtime_error("A lookup table needs at least 2 entries.");
  // Written as a negated comparison so that a NaN bound is rejected too.
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max))
    throw std::runtime_error("A lookup table needs a finite range with min below max.");
  // size entries span size - 1 intervals: from -4 to 4 with 5 entries the step is 2, with samples
  // at -4, -2, 0, 2 and 4.
  step_ = (max - min) / static_cast<float>(size - 1);
  inverseStep_ = 1.0f / step_;
  table_.resize(size);
  for (unsigned long i = 0; i < size; i++) table_[i] = f(static_cast<float>(i) * step_ + min);
}

float FastLUTActivation::lookup(float x) const noexcept {
  // NaN fails both comparisons and lands on the top end.
  const float clamped = x < min_ ? min_ : (x <= max_ ? x : max_);
  // Position in units of entries, never negative after the clamp, so the unsigned cast below just
  // drops the fraction. In the -4..4 table with 5 entries, x = 1 gives t = 2.5, halfway between
  // the samples at 0 and 2.
  const float t = (clamped - min_) * inverseStep_;
  const auto i = static_cast<unsigned long>(t);
  // At the top end there is no next entry to interpolate towards; this also catches a t that
  // rounding pushed up to the last index.
  if (i >= size_ - 1) return table_[size_ - 1];
  return table_[i] + (table_[i + 1] - table_[i]) * (t - static_cast<float>(i));
}

void FastLUTActivation::apply(float* data, long size) noexcept {
  for (long i = 0; i < size; i++) data[i] = lookup(data[i]);
}

// For a very negative x the exponential overflows to infinity and the quotient becomes 0, not NaN.
// This scalar form fills the Sigmoid table, while ActivationSigmoid calls the vector_math routine.
float sigmoid(float x) {
  return 1.0f / (std::exp(-x) + 1.0f);
}

float swish(float x) {
  return sigmoid(x) * x;
}

float fast_tanh(float x) {
  return vector_math::FastTanh(x);
}

}  // namespace neural::activations
