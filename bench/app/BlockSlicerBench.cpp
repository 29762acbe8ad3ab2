// Cost of cutting device buffers into 64-frame blocks: in place for multiples of 64, through
// the FIFO otherwise. Frames per second for each device size; compare the rows of one run.

#include <benchmark/benchmark.h>

#include <vector>

#include "app/audio/BlockSlicer.h"
#include "bench/app/SystemStream.h"

namespace {

void SliceDeviceBuffers(benchmark::State& state) {
  const auto frames = static_cast<unsigned>(state.range(0));
  plugin::BlockSlicer slicer;
  slicer.Prepare(1, 2, frames);
  // Stands in for a plug-in that does almost nothing, so the slicing itself is measured.
  bench::PassThrough processor;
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
