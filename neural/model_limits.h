#pragma once
// Reading architecture configurations safely: sizes are range-checked and weight counts are
// computed (in 64 bits) before anything is allocated, so a malformed file fails with a
// message instead of a huge allocation or a read past the end of its weights.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace neural {

using WeightIterator = std::vector<float>::const_iterator;

// Far beyond any trained capture, small enough that buffers sized from them stay sane.
inline constexpr int kMaxChannels = 4096;
inline constexpr int kMaxLayers = 1024;
inline constexpr int kMaxDilation = 1 << 16;
inline constexpr int kMaxReceptiveField = 1 << 18;
inline constexpr int64_t kMaxWeights = int64_t{1} << 28;
// Floats of input or convolution history one model may reserve (256 MB).
inline constexpr int64_t kMaxHistoryFloats = int64_t{1} << 26;

// Throws "<architecture> config must be a JSON object." otherwise.
void RequireObject(const nlohmann::json& config, const std::string& architecture);

// An integer key within [minValue, maxValue]; `fallback` when absent, else it is required.
// A fraction is refused (2.0 is 2). Wrong JSON types fail with the JSON library's type error.
int ReadBoundedInt(const nlohmann::json& config, const char* key, const std::string& architecture,
                   int minValue, int maxValue, std::optional<int> fallback = std::nullopt);
bool ReadRequiredBool(const nlohmann::json& config, const char* key,
                      const std::string& architecture);

// A configuration integer converted as the JSON library does (booleans as 0 and 1), but a value
// int cannot hold throws "<architecture> config: integer out of range" instead of converting
// undefinedly or wrapping round, and a fraction "<architecture> config: <value> is not a whole
// number." instead of being cut. Other types fail with the library's type error; ReadInts
// takes an array of them.
int ReadInt(const nlohmann::json& value, const std::string& architecture);
std::vector<int> ReadInts(const nlohmann::json& value, const std::string& architecture);

// A configuration number as a float. One beyond float's range would read as infinity and the
// model would play nothing but infinities and NaNs: throws "<what> is beyond the float range."
float FiniteFloat(double number, const std::string& what);

// Throws "<architecture> needs too much history (<floats> values)." beyond kMaxHistoryFloats.
void CheckHistorySize(const std::string& architecture, int64_t floats);

// Throws "<architecture> model has <actual> weights but its configuration needs <expected>."
void CheckWeightCount(const std::string& architecture, int64_t expected, int64_t actual);

// Counts how deep the nested model being read sits (`depth` is a thread-local counter of the
// caller's): throws `refusal` when it already sits `limit` levels deep, so a crafted file cannot
// recurse the loader off its stack.
class NestingGuard {
 public:
  NestingGuard(int& depth, int limit, const std::string& refusal);
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace neural
