// The idle poll and the engine's UI-thread readers against the background threads, for
// ThreadSanitizer: results queued from worker threads while passes drain them, the engine
// destroyed while its loader is inside a load, and states built while the loader reloads
// and audio plays.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Stompforge.h"
#include "tests/engine/EngineFixtures.h"
#include "tests/web/WebHarness.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Four producers queue 300 results each while this thread drains them. Order is checked per
// producer only, as the interleaving between producers is up to the scheduler.
TEST(IdlePollThreads, resultsQueuedFromFourThreadsDuringPassesAreAllAnsweredEachThreadInOrder) {
  webtest::WebHarness web;
  Stompforge& engine = web.Start();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&engine, &finished, t] {
      // Each result gets its own id from 1 to 1200: thread 2 with i = 5 uses 606. The added 1
      // keeps 0 out, because a result with id 0 reaches the page as a state push and would be
      // missing from the answers gathered below.
      for (int i = 0; i < kPerThread; i++)
        engine.QueueWebResult(t * kPerThread + i + 1, json{{"thread", t}, {"n", i}}, i % 100 == 0);
      // Raised after the thread's last result is queued, so a full count means nothing more will
      // come.
      finished.fetch_add(1);
    });
  }
  std::vector<webtest::PageScript> answers;
  const auto pass = [&] {
    engine.OnIdle();
    for (webtest::PageScript& script : web.Take())
      if (script.kind == webtest::PageScript::kResolve) answers.push_back(std::move(script));
  };
  while (finished.load() < kThreads) pass();
  for (std::thread& thread : threads) thread.join();
  // Picks up results queued after the last pass of the loop had already drained the queue.
  pass();

  ASSERT_EQ(answers.size(), static_cast<size_t>(kThreads * kPerThread));
  // The next n expected from each thread; a lost, doubled or reordered answer makes the
  // comparisons below fail from that point on.
  std::vector<int> next(kThreads, 0);
  for (const webtest::PageScript& answer : answers) {
    const int t = answer.value.at("thread").get<int>();
    const int n = next[static_cast<size_t>(t)]++;
    EXPECT_EQ(answer.value.at("n"), n);
    EXPECT_EQ(answer.resultId, t * kPerThread + n + 1);
    // Every hundredth answer is merged into the whole state.
    EXPECT_EQ(answer.value.contains("appVersion"), n % 100 == 0);
  }
}

TEST(IdlePollThreads, destroyingTheEngineDuringALoadAbandonsTheLoadAndEndsTheLoader) {
  enginetest::EngineHome home;
  enginetest::WriteGatedConstant(home.PedalsFolder() / "Gated" / "NAM" / "only.nam", 42.0);
  // Frees are counted for the whole process, so the test compares the difference for its own
  // value, 42.
  const int freedBefore = enginetest::TimesFreed(42.0);
  // Closed before the engine exists, as the constructor starts the load and the loader could
  // otherwise run through before the test acts.
  enginetest::ClosedModelGate gate;
  // The constructor finds the pedal and requests its capture; the loader stops at the gate.
  auto* engine = new Stompforge(plugin::InstanceInfo{});
  gate.WaitForBuilder();
  // The delete blocks until the loader ends, so it needs its own thread: on this one, the gate
  // could never be opened.
  std::thread destroyer([engine] { delete engine; });
  // The destructor waits for the loader, which is still building.
  while (!engine->stopLoader.load()) std::this_thread::sleep_for(1ms);
  // Opened only after the stop flag is seen, which places the end of the build after the stop
  // request. Until then the closed gate holds the destructor, so reading the flag through the
  // pointer is still valid.
  gate.Open();
  destroyer.join();
  // Exactly one free: the model built by the abandoned load is neither leaked nor freed twice.
  EXPECT_EQ(enginetest::TimesFreed(42.0) - freedBefore, 1);
}

TEST(IdlePollThreads, statesBuiltWhileTheLoaderReloadsAndAudioPlaysSeeWholeCaptures) {
  enginetest::EngineHome home;
  const std::filesystem::path folder = home.PedalsFolder() / "Selector";
  constexpr int kCaptures = 4;
  // The name reported while no capture is loaded is a valid answer too, for instance before the
  // first load is done.
  std::set<std::string> names = {"No model loaded"};
  PedalKnob selector = enginetest::PlainKnob(0);
  selector.isFileSelector = true;
  for (int i = 0; i < kCaptures; i++) {
    const std::string name = "c" + std::to_string(i) + ".nam";
    enginetest::WriteConstant(folder / "NAM" / name, 0.1 * (i + 1));
    selector.namValues.push_back(name);
    names.insert(name);
  }
  PedalDefinition pedal = enginetest::Pedal("Selector", {selector});
  pedal.folder = folder;

  // This engine runs its real loader on the real clock, unlike a quiet engine, so knob changes
  // lead to loads in the background.
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  enginetest::Publish(*engine, {pedal});
  engine->SetSampleRate(48000.0);
  engine->SetBlockSize(64);
  engine->OnReset();
  engine->outputMuted.store(false);
  const int createdBefore = enginetest::ModelsCreated();

  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<double> in(64, 0.25), o0(64), o1(64);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {o0.data(), o1.data()};
    while (running.load()) {
      engine->ProcessBlock(inputs, outputs, 64);
      std::this_thread::sleep_for(1ms);
    }
  });

  int states = 0;
  for (int turn = 0; turn < 12; turn++) {
    // Spreads the four captures evenly over the knob's range: turns 0 to 3 give 0, 1/3, 2/3 and 1,
    // and turn 4 starts again at 0.
    engine->SetParameterValue(0, static_cast<double>(turn % kCaptures) / (kCaptures - 1));
    // Each position is held for 120 ms, giving the loader time to react while states are built
    // about every 5 ms, before, during and after a reload.
    const auto until = std::chrono::steady_clock::now() + 120ms;
    while (std::chrono::steady_clock::now() < until) {
      const json state = engine->MakeWebState();
      EXPECT_TRUE(names.count(state.at("activeNamFileName").get<std::string>()))
          << state.at("activeNamFileName");
      plugin::IByteChunk chunk;
      EXPECT_TRUE(engine->SerializeState(chunk));
      engine->OnIdle();
      states++;
      std::this_thread::sleep_for(5ms);
    }
  }
  // The audio thread reaches the engine through a reference to the local pointer, so it must end
  // before the test returns.
  running.store(false);
  audio.join();
  EXPECT_GT(states, 0);
  // At least two builds prove that captures really were reloaded while the states were read;
  // otherwise the name checks could pass on an engine that never changed.
  EXPECT_GE(enginetest::ModelsCreated() - createdBefore, 2);
}

}  // namespace
