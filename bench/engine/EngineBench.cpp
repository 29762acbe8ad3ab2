// The engine's audio path against the bare capture, and capture swaps under real-time blocks.
//
// BM_ProcessBlockOverBareModel: the standard WaveNet capture in 64-frame blocks at 48 kHz,
// once through Stompforge::ProcessBlock (a pedal with a tone and a dry/wet knob, output
// unmuted) and once through the model's own process, interleaved in one run; "ratio" is the
// time of the first over the second (goal: at most 1.05).
//
// BM_SwapsUnderRealtimeBlocks: 1,000 swaps between two such captures while a thread calls
// ProcessBlock every 64 frames on a real-time clock (SCHED_FIFO when permitted);
// "slowest_over_period" is the slowest block over the 1.33 ms block period (goal: at most
// 0.5), "missed" the blocks that ended after their deadline, "over_half" the blocks slower
// than half the period. The same figures for five seconds of blocks before the first swap
// ("quiet_...") tell the machine's own jitter from the swaps'.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "neural/get_dsp.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WaveNetLayerArray.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 64;
constexpr double kSampleRate = 48000.0;
constexpr int kBlocksPerRound = 48000 / kBlock;  // one second of audio

// Two arrays of ten layers, 16 then 8 channels, no gating: the standard capture shape.
nlohmann::json StandardWaveNet(uint32_t seed) {
  const nlohmann::json config = {{"layers",
                                  {testsupport::WaveNetLayerArray(1, 16, 8, false),
                                   testsupport::WaveNetLayerArray(16, 8, 1, true)}},
                                 {"head_scale", 0.02}};
  const auto parsed = neural::wavenet::parse_config_json(config, kSampleRate);
  const auto count =
      neural::wavenet::WaveNet::NumWeightsFor(parsed.layer_array_params, parsed.head_params);
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 0.15f);
  std::vector<float> weights(static_cast<size_t>(count));
  for (auto& w : weights) w = normal(rng);
  return {
      {"version", "0.5.4"}, {"architecture", "WaveNet"}, {"config", config}, {"weights", weights}};
}

std::filesystem::path WriteCapture(const testsupport::TempFolder& folder, const char* name,
                                   uint32_t seed) {
  return folder.Write(name, StandardWaveNet(seed).dump());
}

// An engine in a throw-away home, reset to 48 kHz and 64 frames, unmuted, playing `capture`
// on a pedal with a tone and a dry/wet knob.
std::unique_ptr<Stompforge> MakeEngine(const std::filesystem::path& capture) {
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  PedalDefinition pedal;
  pedal.name = pedal.id = "Bench";
  PedalKnob tone;
  tone.isVirtual = true;
  tone.virtualType = "tone";
  tone.min = -12.0f;
  tone.max = 12.0f;
  tone.dawParameter = 0;
  PedalKnob mix = tone;
  mix.virtualType = "drywet";
  mix.min = 0.0f;
  mix.max = 1.0f;
  mix.dawParameter = 1;
  pedal.knobs = {tone, mix};
  {
    std::lock_guard<std::mutex> lock(engine->repositoryLock);
    engine->repository = PedalRepository({pedal});
    engine->PublishRuntimeConfigLocked();
  }
  engine->knobValues[1].store(0.7f);
  engine->SetSampleRate(kSampleRate);
  engine->SetBlockSize(kBlock);
  engine->OnReset();
  engine->outputMuted.store(false);
  engine->namEngine.Load(capture, {});
  return engine;
}

std::vector<double> Signal(size_t frames) {
  std::vector<double> x(frames);
  for (size_t t = 0; t < frames; t++) x[t] = 0.5 * std::sin(0.01 * static_cast<double>(t));
  return x;
}

void BM_ProcessBlockOverBareModel(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const auto capture = WriteCapture(home, "standard.nam", 1);
  auto engine = MakeEngine(capture);
  auto bare = neural::get_dsp(capture);
  bare->ResetAndPrewarm(kSampleRate, kBlock);

  const std::vector<double> input = Signal(static_cast<size_t>(kBlocksPerRound) * kBlock);
  std::vector<double> out0(input.size()), out1(input.size());
  auto engineRound = [&] {
    for (int b = 0; b < kBlocksPerRound; b++) {
      const size_t at = static_cast<size_t>(b) * kBlock;
      double* inputs[1] = {const_cast<double*>(input.data() + at)};
      double* outputs[2] = {out0.data() + at, out1.data() + at};
      engine->ProcessBlock(inputs, outputs, kBlock);
    }
  };
  auto bareRound = [&] {
    for (int b = 0; b < kBlocksPerRound; b++) {
      const size_t at = static_cast<size_t>(b) * kBlock;
      double* in = const_cast<double*>(input.data() + at);
      double* out = out0.data() + at;
      bare->process(&in, &out, kBlock);
    }
  };
  engineRound();  // past the fade-in of the first capture
  bareRound();
  double engineSeconds = 0.0;
  double bareSeconds = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bareRound();
    auto t1 = Clock::now();
    engineRound();
    auto t2 = Clock::now();
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(out0.data());
  }
  state.counters["ratio"] = engineSeconds / bareSeconds;
  state.counters["engine_realtime_x"] =
      static_cast<double>(state.iterations()) / std::max(engineSeconds, 1e-9);
}

void BM_SwapsUnderRealtimeBlocks(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const std::filesystem::path captures[2] = {WriteCapture(home, "a.nam", 1),
                                             WriteCapture(home, "b.nam", 2)};
  constexpr int kSwaps = 1000;
  const auto period = std::chrono::nanoseconds(static_cast<long>(1e9 * kBlock / kSampleRate));

  for (auto _ : state) {
    auto engine = MakeEngine(captures[0]);
    std::atomic<bool> running{true};
    std::atomic<int> swaps{0};
    std::atomic<bool> isRealtime{false};
    std::atomic<bool> swapping{false};
    long blocks = 0;
    long missed = 0;
    long overHalf = 0;
    Clock::duration slowest{};
    long quietBlocks = 0;
    long quietMissed = 0;
    long quietOverHalf = 0;
    Clock::duration quietSlowest{};
    std::thread audio([&] {
      sched_param param{};
      param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
      isRealtime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
      std::vector<double> in = Signal(kBlock), o0(kBlock), o1(kBlock);
      double* inputs[1] = {in.data()};
      double* outputs[2] = {o0.data(), o1.data()};
      int lastState = engine->namEngine.FadeStateNow();
      auto deadline = Clock::now() + period;
      while (running.load()) {
        const auto start = Clock::now();
        engine->ProcessBlock(inputs, outputs, kBlock);
        const auto end = Clock::now();
        const bool counted = swapping.load();
        (counted ? slowest : quietSlowest) =
            std::max(counted ? slowest : quietSlowest, end - start);
        if (end > deadline) (counted ? missed : quietMissed)++;
        if (end - start > period / 2) (counted ? overHalf : quietOverHalf)++;
        (counted ? blocks : quietBlocks)++;
        const int fade = engine->namEngine.FadeStateNow();
        if (fade == CaptureEngine::kFadingIn && lastState != CaptureEngine::kFadingIn)
          swaps.fetch_add(1);
        lastState = fade;
        std::this_thread::sleep_until(deadline);
        deadline += period;
      }
    });
    // Past the first capture's own swap, then five quiet seconds.
    while (swaps.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    swapping.store(true);
    for (int i = 1; i <= kSwaps; i++) {
      engine->namEngine.Load(captures[i % 2], {});
      while (swaps.load() < i + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running.store(false);
    audio.join();
    state.counters["swaps"] = swaps.load() - 1;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["missed"] = static_cast<double>(missed);
    state.counters["slowest_over_period"] = std::chrono::duration<double>(slowest).count() /
                                            std::chrono::duration<double>(period).count();
    state.counters["over_half"] = static_cast<double>(overHalf);
    state.counters["quiet_blocks"] = static_cast<double>(quietBlocks);
    state.counters["quiet_missed"] = static_cast<double>(quietMissed);
    state.counters["quiet_over_half"] = static_cast<double>(quietOverHalf);
    state.counters["quiet_slowest_over_period"] =
        std::chrono::duration<double>(quietSlowest).count() /
        std::chrono::duration<double>(period).count();
    state.counters["sched_fifo"] = isRealtime.load() ? 1 : 0;
  }
}

BENCHMARK(BM_ProcessBlockOverBareModel)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SwapsUnderRealtimeBlocks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
