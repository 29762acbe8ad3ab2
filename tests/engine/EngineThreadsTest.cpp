// A few seconds of the engine's threads at once, for ThreadSanitizer: an audio thread calling
// ProcessBlock, a loader stand-in loading and clearing captures, and a UI thread publishing
// pedal lists and changing gains, mute, knobs and the active pedal. The output stays finite,
// every model is freed exactly once, and never on the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "tests/engine/EngineFixtures.h"

namespace {

using enginetest::Pedal;
using enginetest::PlainKnob;
using enginetest::Publish;
using enginetest::VirtualKnob;
using namespace std::chrono_literals;

// Three loops run against one engine for about three seconds: the audio and loader threads made
// here, and the test's own thread in the UI role. The checks on freed models come after the engine
// is gone, so models it still held at the end are counted too.
TEST(EngineThreads, audioLoaderAndUiThreadsShareTheEngineSafely) {
  enginetest::EngineHome home;
  std::vector<std::filesystem::path> captures;
  for (int i = 0; i < 3; i++)
    captures.push_back(enginetest::WriteConstant(home.folder() / ("c" + std::to_string(i) + ".nam"),
                                                 0.1 * (i + 1)));
  captures.push_back(enginetest::WriteLinearGain(home.folder() / "linear.nam", 0.8f));
  // The counter covers the whole test process, so only a rise above this value shows that the
  // engine built models here.
  const int createdBefore = enginetest::ModelsCreated();

  // Kept outside the inner block because it is compared with the freeing threads after the engine
  // and the audio thread have ended.
  std::thread::id audioThreadId;
  {
    // The engine's own loader stays in its first wait, which leaves the loader thread below as the
    // one that loads and clears captures.
    std::unique_ptr<Stompforge> engine(enginetest::MakeQuietEngine());
    Publish(*engine, {Pedal("A", {PlainKnob(0), VirtualKnob(1, "tone", -12.0f, 12.0f)})});
    engine->SetSampleRate(48000.0);
    engine->SetBlockSize(64);
    engine->OnReset();
    engine->outputMuted.store(false);

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
      std::vector<double> in(64), o0(64), o1(64);
      double* inputs[1] = {in.data()};
      double* outputs[2] = {o0.data(), o1.data()};
      long n = 0;
      while (running.load()) {
        // The phase runs on across blocks: block 1 starts at sample 64, so the sine has no jump at
        // a block edge.
        for (int i = 0; i < 64; i++)
          in[static_cast<size_t>(i)] = std::sin(0.01 * static_cast<double>(n * 64 + i));
        engine->ProcessBlock(inputs, outputs, 64);
        for (double y : o0)
          if (!std::isfinite(y)) nonFinite.fetch_add(1);
        n++;
        blocks.fetch_add(1);
        std::this_thread::sleep_for(200us);
      }
    });
    // Read before the join, since a joined thread object no longer has its id.
    audioThreadId = audio.get_id();
    std::thread loader([&] {
      int i = 0;
      while (running.load()) {
        // Four captures against a cycle of five: turns 0 to 3 load captures 0 to 3, turn 4 clears,
        // and turn 5 goes on with capture 1, so the capture loaded before a clear changes from
        // cycle to cycle.
        if (i % 5 == 4)
          engine->namEngine.Clear();
        else
          engine->namEngine.Load(captures[static_cast<size_t>(i) % captures.size()],
                                 [&] { return running.load(); });
        (void)engine->namEngine.SlimBreakpoints();
        i++;
        std::this_thread::sleep_for(3ms);
      }
    });
    const auto end = std::chrono::steady_clock::now() + 3s;
    // The differing moduli keep the settings from repeating in step. Input gain runs from -6 to 6
    // dB, output gain from -3 to 3 dB, and one turn in eleven mutes.
    for (int i = 0; std::chrono::steady_clock::now() < end; i++) {
      Publish(*engine,
              {Pedal("A", {PlainKnob(i % 8), VirtualKnob(1, "tone", -12.0f, 12.0f)}),
               Pedal("B", {VirtualKnob(0, "drywet"), VirtualKnob(2, "bass", -12.0f, 12.0f)})});
      engine->SetInputGainDb(static_cast<float>(i % 13) - 6.0f);
      engine->SetOutputGainDb(static_cast<float>(i % 7) - 3.0f);
      engine->outputMuted.store(i % 11 == 0);
      engine->SetParameterFromWeb(i % 3, (i % 10) / 10.0);
      // Index 2 lies past the two published pedals, so blocks also run with an active index that
      // has no pedal.
      engine->activePedalIndex.store(i % 3);
      (void)engine->SnapshotParameters();
      (void)engine->inputPeak.exchange(0.0f);
      (void)engine->cpuNanosUsed.exchange(0);
      std::this_thread::sleep_for(1ms);
    }
    // Both threads use the engine and this flag by reference, so they must be joined before the
    // block ends and destroys them.
    running.store(false);
    loader.join();
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(nonFinite.load(), 0);
  }
  const auto freed = enginetest::FreedModels();
  EXPECT_GT(enginetest::ModelsCreated(), createdBefore);
  // Both counts are totals for the process, so a model leaked by an earlier test in the same run
  // would also break this equality.
  EXPECT_EQ(static_cast<int>(freed.size()), enginetest::ModelsCreated());
  for (const enginetest::FreedModel& model : freed) EXPECT_NE(model.thread, audioThreadId);
}

}  // namespace
