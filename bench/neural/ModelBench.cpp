// Samples per second of process() for each architecture, in 64-frame blocks after
// ResetAndPrewarm(48000, 64), and each model's efficiency: its multiply-adds per sample
// times samples per second over this core's peak multiply-add rate, measured in the same run:
// the faster of its 8-wide and 16-wide FMAs (on some cores a 16-wide FMA does twice the work
// of an 8-wide one, on others the same).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/neural/BenchModels.h"
#include "bench/neural/PeakFma.h"
#include "neural/convnet.h"
#include "neural/linear.h"
#include "neural/lstm.h"

namespace {

constexpr int kBlock = 64;

std::vector<float> RandomWeights(size_t count, float scale) {
  std::mt19937 rng(1234);
  std::normal_distribution<float> normal(0.0f, scale);
  std::vector<float> out(count);
  for (auto& w : out) w = normal(rng);
  return out;
}

// Runs the model over a noise signal in 64-frame blocks and reports the figures.
void Run(benchmark::State& state, neural::DSP& model, double multiplyAddsPerSample) {
  neural::bench::PlayBlocks(state, model, 48000.0, kBlock);
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  const double peak = std::max(neural::bench::PeakMultiplyAddsPerSecond(8),
                               neural::bench::PeakMultiplyAddsPerSecond(16));
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["MACs/sample"] = multiplyAddsPerSample;
  state.counters["realtime_x48k"] =
      benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate);
  // A rate counter, so that it is divided by the measured time (it prints with a "/s").
  if (peak > 0)
    state.counters["efficiency"] =
        benchmark::Counter(samples * multiplyAddsPerSample / peak, benchmark::Counter::kIsRate);
}

void PeakFma(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  double done = 0;
  for (auto _ : state) done += neural::bench::RunFmaLoop(lanes, 1'000'000);
  if (done == 0) state.SkipWithError("this CPU lacks the instruction set");
  state.counters["MACs/s"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
  state.counters["best_MACs/s"] = neural::bench::PeakMultiplyAddsPerSecond(lanes);
}
BENCHMARK(PeakFma)->Arg(8)->Arg(16);

// Direct-form count: one multiply-add per tap, whichever path runs.
void Linear(benchmark::State& state) {
  const int taps = 2048;
  const auto implementation = static_cast<neural::LinearImplementation>(state.range(0));
  neural::Linear model(1, 1, taps, true, RandomWeights(taps + 1, 0.3f / std::sqrt(float(taps))),
                       48000.0, implementation);
  Run(state, model, taps);
}
BENCHMARK(Linear)
    ->ArgName("fft")
    ->Arg(static_cast<int>(neural::LinearImplementation::Direct))
    ->Arg(static_cast<int>(neural::LinearImplementation::PartitionedFFT));

// One layer, hidden 24: 4H (I + H) gate multiply-adds plus the H of the head.
void Lstm(benchmark::State& state) {
  const int hidden = static_cast<int>(state.range(0));
  const auto count = static_cast<size_t>(neural::lstm::NumWeightsFor(1, 1, hidden, 1));
  neural::lstm::LSTM model(1, 1, 1, 1, hidden,
                           RandomWeights(count, 0.3f / std::sqrt(float(hidden + 1))), 48000.0);
  Run(state, model, 4.0 * hidden * (1 + hidden) + hidden);
}
BENCHMARK(Lstm)->ArgName("hidden")->Arg(24);

// 16 channels, dilations 1 .. 128, batch normalisation, Tanh: 2 taps per channel pair per
// block, the folded normalisation and the head.
void ConvNet(benchmark::State& state) {
  const int channels = 16;
  const std::vector<int> dilations = {1, 2, 4, 8, 16, 32, 64, 128};
  const auto count = static_cast<size_t>(
      neural::convnet::NumWeightsFor(1, 1, channels, dilations.size(), true, 1));
  auto weights = RandomWeights(count, 0.3f / std::sqrt(float(2 * channels)));
  for (auto& w : weights) w = std::fabs(w) + 0.1f;  // keeps the batch variances positive
  neural::convnet::ConvNet model(
      1, 1, channels, dilations, true,
      neural::activations::ActivationConfig::simple(neural::activations::ActivationType::Tanh),
      weights, 48000.0);
  double macs = channels;  // head
  for (size_t b = 0; b < dilations.size(); b++)
    macs += 2.0 * channels * (b == 0 ? 1 : channels) + channels;
  Run(state, model, macs);
}
BENCHMARK(ConvNet);

}  // namespace
