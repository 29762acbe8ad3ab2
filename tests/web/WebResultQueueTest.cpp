// Background answers queued from several threads at once.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/web/WebHarness.h"

namespace {

// Four threads each queue 500 numbered answers on one engine, and after the join the pending list
// is walked under its mutex: the result id tells the thread, and "n" has to count up from 0 within
// it, however the threads interleave.
TEST(WebResultQueue, resultsFromFourThreadsAreAllKeptEachThreadInOrder) {
  webtest::WebHarness web;
  Stompforge& engine = web.Start();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&engine, t] {
      for (int i = 0; i < kPerThread; i++)
        engine.QueueWebResult(t + 1, nlohmann::json{{"n", i}}, (i % 2) == 1);
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::lock_guard<std::mutex> lock(engine.webResultMutex);
  ASSERT_EQ(engine.pendingWebResults.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const Stompforge::PendingWebResult& entry : engine.pendingWebResults) {
    const int t = entry.resultId - 1;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(entry.result.at("n"), next[static_cast<size_t>(t)]);
    // The flag was queued as true for odd numbers, so a thread's entry 3 carries true.
    EXPECT_EQ(entry.mergeState, (next[static_cast<size_t>(t)] % 2) == 1);
    next[static_cast<size_t>(t)]++;
  }
}

}  // namespace
