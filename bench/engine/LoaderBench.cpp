// The model loader's delay after a knob turn, against what it cannot avoid.
//
// BM_LoaderAfterKnobTurn: the real loader thread on the steady clock, a pedal whose
// capture-selecting knob picks one of ten copies of the standard WaveNet capture. Each
// iteration moves the knob through all ten positions 50 ms apart (one way, then back) and
// measures the time from the last move to the hand-over of the last position's capture;
// then, in the same run, the bare load of that file (neural::get_dsp and ResetAndPrewarm).
// "ratio" is the median of the first over the 70 ms quiet window plus the median of the
// second (goal: at most 1.1); "loads_on_the_way" counts positions loaded before the last one
// (moves that came late on a busy machine).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MakePlug.h"
#include "bench/neural/BenchModels.h"
#include "engine/Stompforge.h"
#include "neural/get_dsp.h"
#include "tests/support/TestFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kPositions = 10;
constexpr auto kQuietWindow = 70ms;
constexpr auto kBetweenMoves = 50ms;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::filesystem::path LoadedPath(Stompforge& engine) {
  std::lock_guard<std::mutex> lock(engine.namEngine.statusMutex);
  return engine.namEngine.loadedPath;
}

// Waits until the loader has handed `capture` over; the time it did, and the requests it
// finished before (a move that came late on a busy machine lets it load a position on the
// way).
Clock::time_point WaitForCapture(Stompforge& engine, const std::filesystem::path& capture,
                                 int& earlierRequests) {
  for (;;) {
    if (engine.modelStatusChanged.exchange(false)) {
      const Clock::time_point now = Clock::now();
      if (LoadedPath(engine) == capture) return now;
      earlierRequests++;
    }
    std::this_thread::sleep_for(20us);
  }
}

void BM_LoaderAfterKnobTurn(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const std::filesystem::path folder = home.path() / "Selector";
  PedalKnob selector;
  selector.dawParameter = 0;
  selector.isFileSelector = true;
  // The standard capture of the model benchmarks, under ten names.
  const std::string capture = neural::bench::WaveNetFile(16, 8).dump();
  std::vector<std::filesystem::path> captures;
  for (int i = 0; i < kPositions; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "c%d.nam", i);
    captures.push_back(home.Write(folder.filename() / "NAM" / name, capture));
    selector.namValues.push_back(name);
  }
  PedalDefinition pedal;
  pedal.id = pedal.name = "Selector";
  pedal.folder = folder;
  pedal.knobs = {selector};

  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  {
    std::lock_guard<std::mutex> lock(engine->repositoryLock);
    engine->repository = PedalRepository({pedal});
    engine->PublishRuntimeConfigLocked();
  }
  engine->RequestReload();  // as a change of the pedal list does
  engine->SetSampleRate(kSampleRate);
  engine->SetBlockSize(kBlock);
  engine->OnReset();
  int earlierRequests = 0;
  WaitForCapture(*engine, captures[kPositions / 2], earlierRequests);  // knob in the middle
  earlierRequests = 0;

  std::vector<double> turnSeconds;
  std::vector<double> bareSeconds;
  bool isForward = true;
  for (auto _ : state) {
    Clock::time_point lastMove;
    for (int step = 0; step < kPositions; step++) {
      if (step > 0) std::this_thread::sleep_for(kBetweenMoves);
      const int position = isForward ? step : kPositions - 1 - step;
      lastMove = Clock::now();
      engine->SetParameterValue(0, static_cast<double>(position) / (kPositions - 1));
    }
    const std::filesystem::path& last = captures[isForward ? kPositions - 1 : 0];
    const Clock::time_point handedOver = WaitForCapture(*engine, last, earlierRequests);
    turnSeconds.push_back(std::chrono::duration<double>(handedOver - lastMove).count());

    const Clock::time_point start = Clock::now();
    auto bare = neural::get_dsp(last);
    bare->ResetAndPrewarm(kSampleRate, kBlock);
    bareSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(bare.get());
    isForward = !isForward;
  }
  if (turnSeconds.empty()) return;
  // Medians: other processes on the machine only ever make a turn or a load slower.
  const double turn = Median(turnSeconds);
  const double bare = Median(bareSeconds);
  state.counters["ratio"] = turn / (std::chrono::duration<double>(kQuietWindow).count() + bare);
  state.counters["after_last_move_ms"] = 1e3 * turn;
  state.counters["bare_load_ms"] = 1e3 * bare;
  state.counters["loads_on_the_way"] = earlierRequests;
}

BENCHMARK(BM_LoaderAfterKnobTurn)->Unit(benchmark::kMillisecond)->Iterations(21)->UseRealTime();

}  // namespace
