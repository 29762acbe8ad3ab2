// The recovery pass that runs before every reload, against the reload alone.
//
// BM_ReloadWithRecoveryOverReload: 30 pedals (a config.json with five knobs, a "NAM" folder
// of twelve captures each) in a temporary program folder; each round reloads once with the
// recovery pass before it and once without, interleaved; "ratio" is the time of the first over
// the second (goal: at most 1.10).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "pedal/PedalRepository.h"
#include "tests/support/TestFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

void WritePedals(const std::filesystem::path& pedals) {
  std::string knobs = "[";
  for (int k = 0; k < 5; ++k)
    knobs += std::string(k ? "," : "") + R"({"label":"K)" + std::to_string(k) +
             R"(","key":"Gain","namValues":["1","2","3"],"x":10,"y":20})";
  knobs += "]";
  for (int p = 0; p < 30; ++p) {
    const std::filesystem::path folder = pedals / ("pedal-" + std::to_string(p));
    testsupport::WriteFile(folder / "config.json",
                           R"({"name":"Pedal )" + std::to_string(p) + R"(","knobs":)" + knobs + "}");
    for (int c = 0; c < 12; ++c)
      testsupport::WriteFile(folder / "NAM" / ("Amp_Gain_" + std::to_string(c) + ".nam"), "{}");
  }
}

void BM_ReloadWithRecoveryOverReload(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  WritePedals(home / ".local/share/Stompforge/Pedals");
  PedalRepository repository;
  Clock::duration withRecovery{};
  Clock::duration reloadOnly{};
  for (auto _ : state) {
    auto start = Clock::now();
    PedalRepository::RecoverPedalsFolder();
    repository.Reload();
    withRecovery += Clock::now() - start;
    start = Clock::now();
    repository.Reload();
    reloadOnly += Clock::now() - start;
    benchmark::DoNotOptimize(repository.Pedals().data());
  }
  state.counters["ratio"] = static_cast<double>(withRecovery.count()) /
                            static_cast<double>(reloadOnly.count());
}
BENCHMARK(BM_ReloadWithRecoveryOverReload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
