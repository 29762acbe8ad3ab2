// Samples per second of WaveNet captures in 64-frame blocks after ResetAndPrewarm(48000, 64),
// with the efficiency = multiply-adds per sample x samples per second / this core's peak
// multiply-add rate (8-wide, and 16-wide where the machine has it), and the real-time factor at
// 48 kHz. Each iteration plays 5 s of audio.
//
// BM_WaveNetWidth is the width table: plain WaveNets of first/second channels, each with its
// efficiency and its ratio to the 16/8 network's efficiency. Beside that ratio, bound_vs_16_8:
// the ratio the two networks would show if each did nothing but its multiply-adds at the
// peak and its tanh evaluations at the cost measured in the same run (tanh_packet_madds, one
// packet of tanh in packet-wide multiply-adds). Tanh is work the efficiency does not count,
// and a narrow layer does more of it per multiply-add: the bound is how far code that wastes
// nothing could go.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/neural/ActivationCost.h"
#include "bench/neural/BenchModels.h"
#include "bench/neural/PeakFma.h"
#include "neural/get_dsp.h"

namespace {

constexpr int kBlock = 64;
constexpr double kSampleRate = 48000.0;
constexpr int kBlocksPerIteration = 5 * 48000 / kBlock;

void PlayWaveNet(benchmark::State& state, const nlohmann::json& file) {
  const double peak8 = neural::bench::PeakMultiplyAddsPerSecond(8);
  const double peak16 = neural::bench::PeakMultiplyAddsPerSecond(16);
  const double multiplyAdds = neural::bench::WaveNetMultiplyAdds(file);
  auto model = neural::get_dsp(file);
  model->ResetAndPrewarm(kSampleRate, kBlock);

  std::mt19937 rng(1);
  std::normal_distribution<float> normal(0.0f, 0.15f);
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
  state.counters["madds/sample"] = multiplyAdds;
  state.counters["peak8_madds/s"] = peak8;
  state.counters["eff_vs_8wide"] = Counter(samples * multiplyAdds / peak8, Counter::kIsRate);
  if (peak16 > 0) {
    state.counters["peak16_madds/s"] = peak16;
    state.counters["eff_vs_16wide"] = Counter(samples * multiplyAdds / peak16, Counter::kIsRate);
  }
}

void BM_WaveNetStandard(benchmark::State& state) {
  PlayWaveNet(state, neural::bench::WaveNetFile(16, 8, "none"));
}
void BM_WaveNetGated(benchmark::State& state) {
  PlayWaveNet(state, neural::bench::WaveNetFile(16, 8, "gated"));
}

// state.range(0), state.range(1): the channels of the two arrays. eff_vs_16_8 is the ratio of
// this network's efficiency to the 16/8 network's, both timed in alternating turns.
void BM_WaveNetWidth(benchmark::State& state) {
  const auto file = neural::bench::WaveNetFile(static_cast<int>(state.range(0)),
                                               static_cast<int>(state.range(1)));
  PlayWaveNet(state, file);
  const auto referenceFile = neural::bench::WaveNetFile(16, 8);
  auto model = neural::get_dsp(file);
  auto reference = neural::get_dsp(referenceFile);
  const auto rates =
      neural::bench::CompareSamplesPerSecond(*model, *reference, kSampleRate, kBlock, 2.0);
  const double multiplyAdds = neural::bench::WaveNetMultiplyAdds(file);
  const double referenceMultiplyAdds = neural::bench::WaveNetMultiplyAdds(referenceFile);
  state.counters["eff_vs_16_8"] =
      rates.first * multiplyAdds / (rates.second * referenceMultiplyAdds);
  const double tanhCost = neural::bench::TanhPacketInMultiplyAdds();
  if (tanhCost > 0) {
    // Both in packet-wide multiply-add times per sample; the lanes cancel in the ratio.
    auto boundEfficiency = [&](double madds, const nlohmann::json& f) {
      return madds / (madds + tanhCost * neural::bench::WaveNetActivations(f));
    };
    state.counters["tanh_packet_madds"] = tanhCost;
    state.counters["bound_vs_16_8"] =
        boundEfficiency(multiplyAdds, file) / boundEfficiency(referenceMultiplyAdds, referenceFile);
  }
}

BENCHMARK(BM_WaveNetStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WaveNetGated)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// Every width from 4/2 to 32/16 the slimmable cuts of the standard captures and common
// trainings produce, odd second widths included.
BENCHMARK(BM_WaveNetWidth)
    ->ArgNames({"first", "second"})
    ->Args({4, 2})
    ->Args({6, 3})
    ->Args({8, 4})
    ->Args({10, 5})
    ->Args({12, 6})
    ->Args({14, 7})
    ->Args({16, 8})
    ->Args({20, 10})
    ->Args({24, 12})
    ->Args({32, 16})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
