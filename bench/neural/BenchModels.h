#pragma once
// Playing a model over a noise signal in fixed blocks, as the model benchmarks do, and the
// WaveNet captures they play.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/support/WaveNetLayerArray.h"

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

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Samples per second of thread time of two models, each played in turns of `seconds` / 10
// after the other so that a change of the machine's load hits both alike; the best turn of
// each counts, as other processes only ever make a turn slower. For benchmarks that report one
// model's speed as a ratio to another's.
struct RatePair {
  double first = 0.0;
  double second = 0.0;
};
inline RatePair CompareSamplesPerSecond(DSP& first, DSP& second, double sampleRate, int block,
                                        double seconds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
  for (auto& x : in) x = noise(rng);
  double* input = in.data();
  double* output = out.data();
  auto turn = [&](DSP& model) {
    const double start = ThreadSeconds();
    long samples = 0;
    while (ThreadSeconds() - start < seconds / 10) {
      for (int b = 0; b < 16; b++) model.process(&input, &output, block);
      samples += 16L * block;
    }
    benchmark::DoNotOptimize(out.data());
    return static_cast<double>(samples) / (ThreadSeconds() - start);
  };
  first.ResetAndPrewarm(sampleRate, block);
  second.ResetAndPrewarm(sampleRate, block);
  RatePair best;
  for (int round = 0; round < 5; round++) {
    best.first = std::max(best.first, turn(first));
    best.second = std::max(best.second, turn(second));
  }
  return best;
}

// A two-array WaveNet (ten layers each: kernel 3, dilations 1 .. 512, Tanh, layer 1x1 on, no
// head 1x1) of `first` then `second` channels, with random weights. A non-null `allowed` pair
// makes it slimmable with those channel lists.
inline nlohmann::json WaveNetFile(int first, int second, const char* gatingMode = "none",
                                  const nlohmann::json& allowedFirst = nullptr,
                                  const nlohmann::json& allowedSecond = nullptr,
                                  double sampleRate = 48000.0) {
  auto array = [&](int inputSize, int channels, int headSize, bool headBias,
                   const nlohmann::json& allowed) {
    nlohmann::json a = testsupport::WaveNetLayerArray(inputSize, channels, headSize, headBias);
    a["gating_mode"] = gatingMode;
    if (!allowed.is_null())
      a["slimmable"] = {{"method", "slice_channels_uniform"},
                        {"kwargs", {{"allowed_channels", allowed}}}};
    return a;
  };
  const nlohmann::json config = {{"layers",
                                  {array(1, first, second, false, allowedFirst),
                                   array(first, second, 1, true, allowedSecond)}},
                                 {"head_scale", 0.02}};
  const auto parsed = wavenet::parse_config_json(config, sampleRate);
  const auto count = wavenet::WaveNet::NumWeightsFor(parsed.layer_array_params, parsed.head_params);
  std::mt19937 rng(1);
  std::normal_distribution<float> normal(0.0f, 0.15f);
  std::vector<float> weights(static_cast<size_t>(count));
  for (auto& w : weights) w = normal(rng);
  return {
      {"version", "0.5.4"}, {"architecture", "WaveNet"}, {"config", config}, {"weights", weights}};
}

// Activation evaluations per sample of a WaveNet file's layers: each layer activates its
// convolution's outputs (two halves with gating, each through its own activation).
inline double WaveNetActivations(const nlohmann::json& file, double sampleRate = 48000.0) {
  const auto parsed = wavenet::parse_config_json(file.at("config"), sampleRate);
  int64_t total = 0;
  for (const auto& array : parsed.layer_array_params)
    for (size_t i = 0; i < array.dilations.size(); i++) total += array.layer(i).conv_out_channels();
  return static_cast<double>(total);
}

// Multiply-adds per sample of a WaveNet file's layer arrays.
inline double WaveNetMultiplyAdds(const nlohmann::json& file, double sampleRate = 48000.0) {
  const auto parsed = wavenet::parse_config_json(file.at("config"), sampleRate);
  int64_t total = 0;
  for (const auto& array : parsed.layer_array_params) total += array.num_multiply_adds();
  return static_cast<double>(total);
}

}  // namespace neural::bench
