// What width changes cost. Audio side: samples per second, in 64-frame blocks, of a two-array
// WaveNet (ten layers each) played plain at 16/8, 12/6, 8/4 and 4/2 channels, and as a slimmable
// WaveNet of 16/8 channels at the sizes that select those widths (100, 50, 25 and 0 percent),
// with its rate over the plain one's timed in turns: a ratio of 1 means the hand-over's check
// per block costs nothing measurable. Control side: one width change of the slimmable WaveNet
// (cut, build, reset and prewarm of the new network) and one switch of a container between two
// such networks (reset and prewarm), each also expressed in 64-frame blocks of audio time at
// 48 kHz. Compare the rates of one run with each other.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/neural/BenchModels.h"
#include "neural/dsp.h"
#include "neural/get_dsp.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/support/WaveNetLayerArray.h"

namespace {

constexpr int kBlock = 64;
constexpr double kSampleRate = 48000.0;

// The slimmable form allows 4, 8, 12 or 16 channels, then 2, 4, 6 or 8.
nlohmann::json WaveNetFile(bool slimmable, int first = 16, int second = 8) {
  if (!slimmable) return neural::bench::WaveNetFile(first, second);
  return neural::bench::WaveNetFile(first, second, "none", {4, 8, 12, 16}, {2, 4, 6, 8});
}

nlohmann::json ContainerFile() {
  const auto model = WaveNetFile(false);
  return {{"version", "0.5.4"},
          {"architecture", "SlimmableContainer"},
          {"config",
           {{"submodels",
             {{{"max_value", 0.5}, {"model", model}}, {{"max_value", 1.0}, {"model", model}}}}}},
          {"weights", nlohmann::json::array()}};
}

void Play(benchmark::State& state, neural::DSP& model) {
  neural::bench::PlayBlocks(state, model, kSampleRate, kBlock);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                   benchmark::Counter::kIsRate);
}

// state.range(0), state.range(1): the channels of the two arrays.
void BM_PlainWaveNet(benchmark::State& state) {
  auto model = neural::get_dsp(
      WaveNetFile(false, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  Play(state, *model);
}

// state.range(0): the size in percent; state.range(1), state.range(2): the widths it selects.
// vs_plain: samples per second over the plain WaveNet's of those widths, timed in turns.
void BM_SlimmableWaveNet(benchmark::State& state) {
  auto model = neural::get_dsp(WaveNetFile(true));
  auto& slimmable = dynamic_cast<neural::SlimmableModel&>(*model);
  slimmable.SetSlimmableSize(static_cast<double>(state.range(0)) / 100.0);
  Play(state, *model);
  auto plain = neural::get_dsp(
      WaveNetFile(false, static_cast<int>(state.range(1)), static_cast<int>(state.range(2))));
  const auto rates =
      neural::bench::CompareSamplesPerSecond(*model, *plain, kSampleRate, kBlock, 2.0);
  state.counters["vs_plain"] = rates.first / rates.second;
}

// Alternates between two sizes; every call changes what plays. The audio thread adopts each
// new network once, so the networks let go are freed on the next change, as when playing.
void Change(benchmark::State& state, neural::DSP& model, double a, double b) {
  model.ResetAndPrewarm(kSampleRate, kBlock);
  auto& slimmable = dynamic_cast<neural::SlimmableModel&>(model);
  std::vector<double> in(kBlock, 0.0), out(kBlock);
  double* input = in.data();
  double* output = out.data();
  bool flip = false;
  for (auto _ : state) {
    slimmable.SetSlimmableSize(flip ? a : b);
    flip = !flip;
    state.PauseTiming();
    model.process(&input, &output, kBlock);
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["blocks_of_audio"] =
      Counter(static_cast<double>(state.iterations()) * kBlock / kSampleRate,
              Counter::kIsRate | Counter::kInvert);
}

void BM_SlimmableWidthChange(benchmark::State& state) {
  auto model = neural::get_dsp(WaveNetFile(true));
  Change(state, *model, 0.0, 1.0);
}

void BM_ContainerSwitch(benchmark::State& state) {
  auto model = neural::get_dsp(ContainerFile());
  Change(state, *model, 0.0, 1.0);
}

BENCHMARK(BM_PlainWaveNet)
    ->Args({16, 8})
    ->Args({12, 6})
    ->Args({8, 4})
    ->Args({4, 2})
    ->MinTime(2.0);
BENCHMARK(BM_SlimmableWaveNet)
    ->ArgNames({"size", "first", "second"})
    ->Args({100, 16, 8})
    ->Args({50, 12, 6})
    ->Args({25, 8, 4})
    ->Args({0, 4, 2})
    ->MinTime(2.0);
BENCHMARK(BM_SlimmableWidthChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContainerSwitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
