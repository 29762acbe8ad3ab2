#pragma once
// The WaveNet layer array that test fixtures and benchmarks build their captures from.

#include <nlohmann/json.hpp>

namespace testsupport {

// One layer array of ten layers: kernel 3, dilations 1, 2, 4, ..., 512, "Tanh".
inline nlohmann::json WaveNetLayerArray(int inputSize, int channels, int headSize, bool headBias) {
  return {{"input_size", inputSize},
          {"condition_size", 1},
          {"channels", channels},
          {"head_size", headSize},
          {"head_bias", headBias},
          {"kernel_size", 3},
          {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
          {"activation", "Tanh"}};
}

}  // namespace testsupport
