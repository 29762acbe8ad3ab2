#pragma once
// Playing a model over a noise signal in fixed blocks, as the model benchmarks do.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "neural/dsp.h"

namespace neural::bench {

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
