// The page's whole state document of a full program folder: 30 pedals of 5 knobs (each with
// its own sprite) and 8 texts, with backgrounds, thumbnails and quick-setup records (PNG
// headers only), after one warm-up build so the file cache is warm.
//
// BM_WholeStateOfImportedPedals (below) measures the thumbnails of imported pedals,
// BM_StateWithSettingsAtTheirBound a settings.json at its read bound.
//
// BM_MakeWebState: "build_ms" is the median time of Stompforge::MakeWebState; "goal_ratio" is
// that time over the 10 ms goal (goal: at most 1). A second thread watches the repository lock
// the whole time: "lock_hold_ms" is the median stretch in which it could not take it (one
// build's hold, as the model loader would wait for it), and "hold_over_build" that over the
// build time (about 1: the build holds the lock throughout). "dump_over_build" is the
// document's serialisation for the page over its build.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "pedal/SettingsStore.h"
#include "tests/support/PngHeader.h"
#include "tests/support/TestFolder.h"
#include "web/WebJson.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kGoalMs = 10.0;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void WritePedals(const fs::path& pedals) {
  for (int p = 0; p < 30; p++) {
    const std::string name = "Pedal " + std::to_string(p);
    const fs::path folder = pedals / name;
    std::string knobs;
    for (int k = 0; k < 5; k++)
      knobs += std::string(k ? "," : "") + R"({"label":"Knob )" + std::to_string(k) + R"(","x":)" +
               std::to_string(100 + 120 * k) +
               R"(,"y":200,"sz":90,"min":0,"max":10,"daw_parameter":)" + std::to_string(k + 1) +
               R"(,"knob_img":"knob)" + std::to_string(k) + R"(.png"})";
    std::string texts;
    for (int t = 0; t < 8; t++)
      texts += std::string(t ? "," : "") + R"({"text":"Label )" + std::to_string(t) + R"(","x":)" +
               std::to_string(80 * t) +
               R"(,"y":500,"font_size":20,"colour":"ff303030","bold":true})";
    testsupport::WriteFile(folder / "config.json", R"({"id":"bench-)" + std::to_string(p) +
                                                       R"(","name":")" + name + R"(","knobs":[)" +
                                                       knobs + R"(],"texts":[)" + texts + "]}");
    testsupport::WriteFile(folder / "background.png", testsupport::PngHeader(800, 600));
    testsupport::WriteFile(folder / "thumb.png", testsupport::PngHeader(200, 150));
    for (int k = 0; k < 5; k++)
      testsupport::WriteFile(folder / ("knob" + std::to_string(k) + ".png"),
                             testsupport::PngHeader(80, 8000));
    testsupport::WriteFile(folder / "quicksetup.json", R"({"finish":"gloss"})");
  }
}

void BM_MakeWebState(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  WritePedals(home.path() / ".local/share/Stompforge/Pedals");
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  if (engine->repository.Pedals().size() != 30) {
    state.SkipWithError("the fixture pedals were not read");
    return;
  }
  benchmark::DoNotOptimize(engine->MakeWebState());  // warms the file cache

  // Watches the lock without pause: a stretch in which it cannot be taken is one hold.
  std::atomic<bool> stop{false};
  std::vector<double> holdsMs;
  std::thread probe([&] {
    bool held = false;
    Clock::time_point since;
    while (!stop.load(std::memory_order_relaxed)) {
      if (engine->repositoryLock.try_lock()) {
        engine->repositoryLock.unlock();
        if (held)
          holdsMs.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - since).count());
        held = false;
      } else if (!held) {
        held = true;
        since = Clock::now();
      }
    }
  });

  std::vector<double> buildsMs;
  double buildSeconds = 0.0;
  double dumpSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    nlohmann::json document = engine->MakeWebState();
    const auto t1 = Clock::now();
    std::string text = webbridge::CompactJson(document);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(text.data());
    buildsMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    buildSeconds += std::chrono::duration<double>(t1 - t0).count();
    dumpSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  stop.store(true);
  probe.join();
  engine->StopLoader();

  // The probe also sees the loader's own short holds: only holds of a tenth of a build count.
  const double buildMs = Median(buildsMs);
  std::erase_if(holdsMs, [&](double ms) { return ms < buildMs / 10.0; });
  const double holdMs = Median(holdsMs);
  state.counters["build_ms"] = buildMs;
  state.counters["goal_ratio"] = buildMs / kGoalMs;
  state.counters["lock_hold_ms"] = holdMs;
  state.counters["hold_over_build"] = holdMs / buildMs;
  state.counters["dump_over_build"] = dumpSeconds / buildSeconds;
}
BENCHMARK(BM_MakeWebState)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 30 imported pedals whose thumb.png is a byte copy of their background (import leaves such a
// stand-in), each picture 5 MB: every state asks whether the thumbnail is such a copy.
// "first_ms" is the first state after the start, which compares every pair. Each iteration
// builds one state as the program does ("cached_ms", the answer kept per pair of files) and
// one after touching every thumbnail ("compared_ms", as every build did before the answer was
// kept: all 60 pictures read). "cached_over_compared" is the one over the other.
void BM_WholeStateOfImportedPedals(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const fs::path pedals = home.path() / ".local/share/Stompforge/Pedals";
  const std::string picture = testsupport::PngHeader(1500, 1275) + std::string(5'000'000, 'p');
  std::vector<fs::path> thumbs;
  for (int p = 0; p < 30; p++) {
    const std::string name = "Imported " + std::to_string(p);
    const fs::path folder = pedals / name;
    testsupport::WriteFile(folder / "config.json", R"({"id":"imported-)" + std::to_string(p) +
                                                       R"(","name":")" + name + R"(","knobs":[]})");
    testsupport::WriteFile(folder / "background.png", picture);
    testsupport::WriteFile(folder / "thumb.png", picture);
    thumbs.push_back(folder / "thumb.png");
  }
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  if (engine->repository.Pedals().size() != 30) {
    state.SkipWithError("the fixture pedals were not read");
    return;
  }
  // The first state after the start compares every pair, as after a touch.
  const auto start = Clock::now();
  const nlohmann::json first = engine->MakeWebState();
  const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (first["pedals"][0]["thumbUrl"].get<std::string>().find("thumb.png") != std::string::npos) {
    state.SkipWithError("the thumbnail was not taken for a copy of the background");
    return;
  }
  std::vector<double> cachedMs;
  std::vector<double> comparedMs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(engine->MakeWebState());
    cachedMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    for (const fs::path& thumb : thumbs)
      fs::last_write_time(thumb, fs::last_write_time(thumb) + std::chrono::seconds(1));
    t0 = Clock::now();
    benchmark::DoNotOptimize(engine->MakeWebState());
    comparedMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  engine->StopLoader();
  state.counters["first_ms"] = firstMs;
  state.counters["cached_ms"] = Median(cachedMs);
  state.counters["compared_ms"] = Median(comparedMs);
  state.counters["cached_over_compared"] = Median(cachedMs) / Median(comparedMs);
}
BENCHMARK(BM_WholeStateOfImportedPedals)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The same 30 pedals with a settings.json at its read bound (8 MiB: 1000 favourites and an
// unknown member that fills the rest), as a file grown by hand may be; every state reads it once.
// "bound_ms" is the median state with it, "small_ms" with the fixture's small settings file and
// "beyond_ms" with a file one byte past the bound (not read), all in the same run;
// "bound_over_small" and "beyond_over_small" are the ratios.
void BM_StateWithSettingsAtTheirBound(benchmark::State& state) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const fs::path folder = home.path() / ".local/share/Stompforge";
  WritePedals(folder / "Pedals");
  const fs::path settings = folder / "settings.json";
  std::string favorites;
  for (int f = 0; f < 1000; f++)
    favorites += std::string(f ? "," : "") + "\"Pedal " + std::to_string(f) + "\"";
  const std::string head = R"({"accentColor":"#336699","favorites":[)" + favorites + R"(],"pad":")";
  const auto fileOf = [&](size_t size) { return head + std::string(size - head.size() - 2, 'x') + "\"}"; };
  const fs::path bound = home.path() / "bound.json";
  const fs::path beyond = home.path() / "beyond.json";
  const fs::path small = home.path() / "small.json";
  testsupport::WriteFile(bound, fileOf(SettingsStore::kMaxFileBytes));
  testsupport::WriteFile(beyond, fileOf(SettingsStore::kMaxFileBytes + 1));
  testsupport::WriteFile(small, R"({"accentColor":"#336699","favorites":["Pedal 3"]})");
  fs::copy_file(small, settings, fs::copy_options::overwrite_existing);
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  if (engine->repository.Pedals().size() != 30) {
    state.SkipWithError("the fixture pedals were not read");
    return;
  }
  const auto timed = [&](const fs::path& file, std::vector<double>& ms) {
    fs::copy_file(file, settings, fs::copy_options::overwrite_existing);
    benchmark::DoNotOptimize(engine->MakeWebState());  // the file cache warm
    const auto t0 = Clock::now();
    nlohmann::json document = engine->MakeWebState();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    return document;
  };
  std::vector<double> boundMs;
  std::vector<double> smallMs;
  std::vector<double> beyondMs;
  for (auto _ : state) {
    if (timed(bound, boundMs)["accentColor"] != "#336699") {
      state.SkipWithError("the settings at the bound were not read");
      break;
    }
    timed(small, smallMs);
    timed(beyond, beyondMs);
  }
  engine->StopLoader();
  state.counters["bound_ms"] = Median(boundMs);
  state.counters["small_ms"] = Median(smallMs);
  state.counters["beyond_ms"] = Median(beyondMs);
  state.counters["bound_over_small"] = Median(boundMs) / Median(smallMs);
  state.counters["beyond_over_small"] = Median(beyondMs) / Median(smallMs);
}
BENCHMARK(BM_StateWithSettingsAtTheirBound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
