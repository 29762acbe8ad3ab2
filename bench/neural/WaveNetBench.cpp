// Samples per second of WaveNet captures in 64-frame blocks after ResetAndPrewarm(48000, 64),
// with the efficiency = multiply-adds per sample x samples per second / this core's peak
// multiply-add rate (8-wide, and 16-wide where the machine has it), and the real-time factor at
// 48 kHz. Each iteration plays 5 s of audio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/neural/PeakFma.h"
#include "neural/get_dsp.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/support/WaveNetLayerArray.h"

namespace {

constexpr int kBlock = 64;
constexpr double kSampleRate = 48000.0;
constexpr int kBlocksPerIteration = 5 * 48000 / kBlock;

nlohmann::json LayerArray(int inputSize, int channels, int headSize, bool headBias,
                          const char* gatingMode) {
  nlohmann::json array = testsupport::WaveNetLayerArray(inputSize, channels, headSize, headBias);
  array["gating_mode"] = gatingMode;
  return array;
}

// Two arrays of ten layers, 16 then 8 channels, layer 1x1 on, no head 1x1, no FiLM.
nlohmann::json StandardConfig(const char* gatingMode) {
  return {
      {"layers", {LayerArray(1, 16, 8, false, gatingMode), LayerArray(16, 8, 1, true, gatingMode)}},
      {"head_scale", 0.02}};
}

void PlayWaveNet(benchmark::State& state, const char* gatingMode) {
  const double peak8 = neural::bench::PeakMultiplyAddsPerSecond(8);
  const double peak16 = neural::bench::PeakMultiplyAddsPerSecond(16);
  const auto config = StandardConfig(gatingMode);
  const auto parsed = neural::wavenet::parse_config_json(config, kSampleRate);
  int64_t multiplyAdds = 0;
  for (const auto& array : parsed.layer_array_params) multiplyAdds += array.num_multiply_adds();
  const auto count =
      neural::wavenet::WaveNet::NumWeightsFor(parsed.layer_array_params, parsed.head_params);

  std::mt19937 rng(1);
  std::normal_distribution<float> normal(0.0f, 0.15f);
  std::vector<float> weights(static_cast<size_t>(count));
  for (auto& w : weights) w = normal(rng);
  auto model = neural::get_dsp(nlohmann::json{
      {"version", "0.5.4"}, {"architecture", "WaveNet"}, {"config", config}, {"weights", weights}});
  model->ResetAndPrewarm(kSampleRate, kBlock);

  std::vector<double> input(static_cast<size_t>(kBlocksPerIteration) * kBlock),
      output(input.size());
  for (size_t t = 0; t < input.size(); t++)
    input[t] = 0.5 * std::sin(0.01 * static_cast<double>(t)) + 0.1 * normal(rng);
  for (auto _ : state) {
    for (int b = 0; b < kBlocksPerIteration; b++) {
      double* in = input.data() + static_cast<size_t>(b) * kBlock;
      double* out = output.data() + static_cast<size_t>(b) * kBlock;
      model->process(&in, &out, kBlock);
    }
    benchmark::DoNotOptimize(output.data());
  }
  const double samples = static_cast<double>(state.iterations()) * kBlocksPerIteration * kBlock;
  using benchmark::Counter;
  state.counters["samples/s"] = Counter(samples, Counter::kIsRate);
  state.counters["realtime_x"] = Counter(samples / kSampleRate, Counter::kIsRate);
  state.counters["madds/sample"] = static_cast<double>(multiplyAdds);
  state.counters["peak8_madds/s"] = peak8;
  state.counters["eff_vs_8wide"] =
      Counter(samples * static_cast<double>(multiplyAdds) / peak8, Counter::kIsRate);
  if (peak16 > 0) {
    state.counters["peak16_madds/s"] = peak16;
    state.counters["eff_vs_16wide"] =
        Counter(samples * static_cast<double>(multiplyAdds) / peak16, Counter::kIsRate);
  }
}

void BM_WaveNetStandard(benchmark::State& state) {
  PlayWaveNet(state, "none");
}
void BM_WaveNetGated(benchmark::State& state) {
  PlayWaveNet(state, "gated");
}

BENCHMARK(BM_WaveNetStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WaveNetGated)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
