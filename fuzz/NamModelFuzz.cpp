// A ".nam" file through the model loader; every model that loads is reset for 48 kHz and
// blocks of 64 and plays one block of 64 samples. A load either fails with an exception or
// gives a model that plays finite numbers, and reading the file's text comes to the same as
// loading its parsed document.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "fuzz/support/FuzzSupport.h"
#include "neural/get_dsp.h"

namespace {

// Activation parameters scale a model's signal as its weights do.
bool IsWeightKey(const std::string& key) {
  for (const char* name : {"weights", "negative_slope", "negative_slopes", "min_val", "max_val",
                           "min_slope", "max_slope"})
    if (key == name) return true;
  return false;
}

// Largest magnitude, as a float, of the numbers given for a weight key below value: the nested
// models' weights and the activations' parameters.
double LargestNestedWeight(const nlohmann::json& value) {
  double largest = 0.0;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (IsWeightKey(key) && (item.is_array() || item.is_number())) {
        for (const auto& w : item.is_array() ? item : nlohmann::json::array({item}))
          if (w.is_number())
            largest = std::fmax(largest, std::fabs(static_cast<float>(w.get<double>())));
      } else {
        largest = std::fmax(largest, LargestNestedWeight(item));
      }
    }
  } else if (value.is_array()) {
    for (const auto& item : value) largest = std::fmax(largest, LargestNestedWeight(item));
  }
  return largest;
}

// The refusal of a parsed document's load, or "" when it loads.
std::string Refusal(const nlohmann::json& document) {
  try {
    neural::get_dsp(document);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The text reader skips what the loader never reads and keeps the weights as floats: whatever
// the document path says of a text it can parse, the file path must say too.
void CheckTextReaderAgrees(const uint8_t* data, size_t size, const std::string& fromFile) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (basetext::ScanJsonText(text) != basetext::JsonRefusal::kNone) return;
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return;
  // Only the text reader bounds the tree.
  if (fromFile.find("values besides its weights") != std::string::npos) return;
  if (Refusal(document) != fromFile) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto file = fuzzsupport::Scratch() / "model.nam";
  fuzzsupport::WriteBytes(file, data, size);

  neural::dspData parsed;
  std::unique_ptr<neural::DSP> model;
  try {
    model = neural::get_dsp(file, parsed);
  } catch (const std::exception& e) {
    CheckTextReaderAgrees(data, size, e.what());
    return 0;  // a clean refusal
  }
  if (!model) __builtin_trap();  // neither a model nor a refusal
  CheckTextReaderAgrees(data, size, "");

  try {
    model->Reset(48000.0, 64);
  } catch (const std::exception&) {
    return 0;
  }
  constexpr int kFrames = 64;
  const auto inChannels = static_cast<size_t>(model->NumInputChannels());
  const auto outChannels = static_cast<size_t>(model->NumOutputChannels());
  std::vector<std::vector<double>> in(inChannels, std::vector<double>(kFrames));
  std::vector<std::vector<double>> out(outChannels, std::vector<double>(kFrames, 0.0));
  for (auto& channel : in)
    for (int t = 0; t < kFrames; ++t) channel[static_cast<size_t>(t)] = 0.8 * std::sin(0.3 * t);
  std::vector<double*> inPtrs, outPtrs;
  for (auto& channel : in) inPtrs.push_back(channel.data());
  for (auto& channel : out) outPtrs.push_back(channel.data());
  model->process(inPtrs.data(), outPtrs.data(), kFrames);

  // A weight or activation parameter that is infinity as a float must have been refused.
  // Weights of trained captures are far below 1; with larger ones a deep model may overflow
  // honestly, so only models of such weights must stay finite.
  double largest = 0.0;
  for (float w : parsed.weights) largest = std::fmax(largest, std::fabs(static_cast<double>(w)));
  largest = std::fmax(largest, LargestNestedWeight(parsed.config));
  if (std::isinf(largest)) __builtin_trap();
  if (!(largest <= 1.0)) return 0;
  for (const auto& channel : out)
    for (double sample : channel)
      if (!std::isfinite(sample)) __builtin_trap();
  return 0;
}
