#pragma once
// Pieces the model benchmarks share: the WaveNet layer array they build captures from, and
// playing a model over a noise signal in fixed blocks.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"

namespace neural::bench {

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

// Plays the prewarmed model over noise, one block an iteration.
inline void PlayBlocks(benchmark::State& state, DSP& model, double sampleRate, int block) {
  model.ResetAndPrewarm(sampleRate, block);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> in(static_cast<size_t>(block) * 64), out(static_cast<size_t>(block));
  for (auto& x : in) x = noise(rng);
  size_t position = 0;
  for (auto _ : state) {
    double* input = in.data() + position;
    double* output = out.data();
    model.process(&input, &output, block);
    benchmark::DoNotOptimize(out.data());
    position = (position + static_cast<size_t>(block)) % in.size();
  }
}

}  // namespace neural::bench
