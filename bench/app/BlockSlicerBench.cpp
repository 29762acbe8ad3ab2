// Cost of cutting device buffers into 64-frame blocks: in place for multiples of 64, through
// the FIFO otherwise. Frames per second for each device size; compare the rows of one run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/BlockSlicer.h"

namespace {

// Stands in for a plug-in that does almost nothing, so the slicing itself is measured.
class CopyBlock final : public plugin::BlockProcessor {
 public:
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(nFrames);
    std::memcpy(outputs[0], inputs[0], bytes);
    std::memcpy(outputs[1], inputs[0], bytes);
  }
};

void SliceDeviceBuffers(benchmark::State& state) {
  const auto frames = static_cast<unsigned>(state.range(0));
  plugin::BlockSlicer slicer;
  slicer.Prepare(1, 2, frames);
  CopyBlock processor;
  std::vector<double> in(frames, 0.25), out(2 * frames);
  for (auto _ : state) {
    slicer.Process(in.data(), out.data(), frames, processor);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
  state.counters["latencyFrames"] = slicer.LatencyFrames();
}

BENCHMARK(SliceDeviceBuffers)->Arg(64)->Arg(512)->Arg(32)->Arg(96)->Arg(100)->Arg(500);

}  // namespace
