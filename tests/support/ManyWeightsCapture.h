#pragma once
// A one-layer LSTM capture (hidden size 3: its configuration needs 70 weights) whose list holds
// `weights` zeros instead, written in chunks: two bytes a weight on disk, never in memory. For
// the tests and benchmarks of refusing such a file.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline void WriteManyWeightsCapture(const std::filesystem::path& path, int64_t weights) {
  constexpr int64_t kChunk = 1'000'000;
  std::ofstream out(path, std::ios::binary);
  out << R"({"version":"0.5.4","architecture":"LSTM",)"
         R"("config":{"num_layers":1,"input_size":1,"hidden_size":3},"weights":[0)";
  std::string chunk;
  for (int64_t i = 0; i < kChunk; i++) chunk += ",0";
  for (int64_t written = 1; written < weights; written += kChunk)
    out.write(chunk.data(), 2 * std::min(kChunk, weights - written));
  out << "]}";
}

}  // namespace testsupport
