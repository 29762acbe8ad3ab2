// Cost of a posted message (post from one thread, deliver on the tick) against a bare mutex-
// guarded hand-off of the same record: the queue's recycling should keep it close to that.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "windowing/system/winlayer_pmq.h"

namespace {

constexpr int kBatch = 1000;  // below the queue's limit, like one busy tick

void BM_PostedQueuePostAndDeliver(benchmark::State& state) {
  WinLayerPostedQueue q;
  HWND h = reinterpret_cast<HWND>(uintptr_t{0x10000});
  WPARAM sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) q.Post(h, WM_USER, i, 0);
    q.Flush([&](const WinLayerPostedItem& it) { sum += it.wParam; });
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostedQueuePostAndDeliver);

void BM_BaselineMutexDeque(benchmark::State& state) {
  std::mutex m;
  std::deque<WinLayerPostedItem> d;
  HWND h = reinterpret_cast<HWND>(uintptr_t{0x10000});
  WPARAM sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::lock_guard<std::mutex> lock(m);
      d.push_back(WinLayerPostedItem{h, WM_USER, static_cast<WPARAM>(i), 0, false});
    }
    for (;;) {
      WinLayerPostedItem it;
      {
        std::lock_guard<std::mutex> lock(m);
        if (d.empty()) break;
        it = d.front();
        d.pop_front();
      }
      sum += it.wParam;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineMutexDeque);

}  // namespace
