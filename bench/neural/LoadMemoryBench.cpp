// Memory and time of reading a capture file, against the sizes that bound them.
//
// BM_RefuseFarTooManyWeights: a 200 MB LSTM file of 10^8 weights whose configuration needs 70.
// "peak/file" is the growth of resident memory while the loader refuses it, over the file's
// size: reading the whole text and its weights as floats gave about 3.6; a loader holding
// neither stays far below 0.1. "cpu_ns/byte" is its CPU time per byte of the file.
// BM_LoadStandardCapture: the standard WaveNet capture of the model benchmarks. "peak/weights"
// is the growth of resident memory while it loads, over its weights as floats.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/neural/BenchModels.h"
#include "neural/get_dsp.h"
#include "tests/support/ManyWeightsCapture.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TestFolder.h"

namespace {

struct Measure {
  double peakGrowthBytes = 0.0;
  double cpuSeconds = 0.0;
};

// Peak growth of resident memory and CPU time of one call. Freed memory is handed back first,
// and the kernel's high-water mark is reset to the current resident size ("5" to clear_refs).
template <class Load>
Measure MeasureLoad(benchmark::State& state, const Load& load) {
  malloc_trim(0);
  const double base = testsupport::StatusBytes("VmRSS");
  if (!testsupport::ResetPeakResident()) state.SkipWithError("cannot reset the peak resident size");
  const double start = neural::bench::ThreadSeconds();
  load();
  return {testsupport::StatusBytes("VmHWM") - base, neural::bench::ThreadSeconds() - start};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_RefuseFarTooManyWeights(benchmark::State& state) {
  constexpr int64_t kWeights = 100'000'000;
  testsupport::TempFolder folder;
  const auto path = folder / "many.nam";
  testsupport::WriteManyWeightsCapture(path, kWeights);
  const auto fileBytes = static_cast<double>(std::filesystem::file_size(path));
  std::vector<double> peaks, seconds;
  for (auto _ : state) {
    const Measure m = MeasureLoad(state, [&] {
      try {
        neural::get_dsp(path);
        state.SkipWithError("the file loaded");
      } catch (const std::exception&) {
      }
    });
    peaks.push_back(m.peakGrowthBytes);
    seconds.push_back(m.cpuSeconds);
  }
  state.counters["peak/file"] = Median(peaks) / fileBytes;
  state.counters["cpu_ns/byte"] = 1e9 * Median(seconds) / fileBytes;
  state.counters["peak_MB"] = Median(peaks) / 1e6;
}

void BM_LoadStandardCapture(benchmark::State& state) {
  testsupport::TempFolder folder;
  const nlohmann::json file = neural::bench::WaveNetFile(16, 8);
  const std::filesystem::path path = folder.Write("standard.nam", file.dump());
  const auto weightBytes = static_cast<double>(file.at("weights").size() * sizeof(float));
  std::vector<double> peaks, seconds;
  for (auto _ : state) {
    const Measure m = MeasureLoad(state, [&] {
      auto model = neural::get_dsp(path);
      benchmark::DoNotOptimize(model.get());
    });
    peaks.push_back(m.peakGrowthBytes);
    seconds.push_back(m.cpuSeconds);
  }
  state.counters["peak/weights"] = Median(peaks) / weightBytes;
  state.counters["cpu_ns/byte"] =
      1e9 * Median(seconds) / static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_RefuseFarTooManyWeights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadStandardCapture)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace
