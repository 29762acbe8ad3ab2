// The engine's audio path allocates, frees, locks and waits for nothing: counted by the test
// interposer over every fade state, hand-overs during fades, publications of the pedal list
// during blocks and block sizes 0, 1, 64 and 193, on input holding a NaN and an infinity; and
// no model is freed on the audio thread.
// Release tree only: the sanitizers replace malloc themselves.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "tests/app/RealtimeInterposer.h"
#include "tests/engine/EngineFixtures.h"

namespace {

using enginetest::Pedal;
using enginetest::PlainKnob;
using enginetest::Publish;
using enginetest::VirtualKnob;
using plugin::test::CountingScope;
using plugin::test::CurrentCounts;
using plugin::test::ResetCounts;

// The tests step through these sizes with one counter that runs on from block to block. 193 is
// more than the 64 frames announced through SetBlockSize, so a larger block is covered too, and
// the fixture's buffers are 193 long to hold it.
constexpr int kBlockSizes[] = {0, 1, 64, 193};

std::string Describe(const plugin::test::RealtimeCounts& counts) {
  return std::to_string(counts.allocations) + " allocations, " + std::to_string(counts.frees) +
         " frees, " + std::to_string(counts.locks) + " locks, " + std::to_string(counts.waits) +
         " waits";
}

class EngineRealtimeTest : public ::testing::Test {
 protected:
  EngineRealtimeTest() : engine(enginetest::MakeQuietEngine()) {
    Publish(*engine,
            {Pedal("A", {PlainKnob(0), VirtualKnob(1, "tone", -12.0f, 12.0f),
                         VirtualKnob(2, "middle", -12.0f, 12.0f), VirtualKnob(3, "drywet")}),
             Pedal("B", {VirtualKnob(0, "presence"), VirtualKnob(1, "bass", -12.0f, 12.0f)})});
    engine->SetSampleRate(48000.0);
    engine->SetBlockSize(64);
    engine->OnReset();
    engine->outputMuted.store(false);
    // The constants differ, 900 to 903, so the value printed for a freed model tells which capture
    // it came from.
    for (int i = 0; i < 4; i++)
      captures.push_back(
          enginetest::WriteConstant(home.folder() / ("c" + std::to_string(i) + ".nam"), 900.0 + i));
    captures.push_back(enginetest::WriteSlimmable(home.folder() / "slim.nam"));
    captures.push_back(enginetest::WriteLinearGain(home.folder() / "linear.nam", 0.5f));
    input.assign(193, 0.25);
    // At indices 40 and 41 the two bad samples are reached by blocks of 64 and 193 frames, but not
    // by those of 0 and 1.
    input[40] = std::numeric_limits<double>::quiet_NaN();
    input[41] = std::numeric_limits<double>::infinity();
    out0.assign(193, 0.0);
    out1.assign(193, 0.0);
  }

  // One block on the calling thread, counted.
  void CountedBlock(int frames) {
    double* inputs[1] = {input.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    // Declared right before the call and alive to the end of the function, so what the tests
    // allocate between blocks, such as growing statesSeen, stays out of the count.
    CountingScope counting;
    engine->ProcessBlock(inputs, outputs, frames);
  }

  enginetest::EngineHome home;
  std::unique_ptr<Stompforge> engine;
  std::vector<std::filesystem::path> captures;
  std::vector<double> input, out0, out1;
};

TEST_F(EngineRealtimeTest, noAllocationLockOrWaitThroughEveryFadeStateAndHandOver) {
  ResetCounts();
  std::set<int> statesSeen;
  int step = 0;
  // 40 rounds of three blocks make 120, so each of the four sizes runs 30 times. Round 0 takes 0,
  // 1 and 64, round 1 goes on with 193, 0 and 1.
  for (int round = 0; round < 40; round++) {
    // Hand-overs land in every state: running, fading out, swapping and fading in.
    if (round % 3 == 0) {
      ASSERT_TRUE(
          engine->namEngine.Load(captures[static_cast<size_t>(round / 3) % captures.size()], {}));
    }
    // Rounds 12 and 33 also divide by three, so there the clear follows a load with no block in
    // between.
    if (round % 7 == 5) engine->namEngine.Clear();
    if (round % 4 == 1) engine->activePedalIndex.store(round % 8 == 1 ? 1 : 0);
    for (int b = 0; b < 3; b++) {
      CountedBlock(kBlockSizes[step++ % 4]);
      statesSeen.insert(engine->namEngine.FadeStateNow());
    }
  }
  EXPECT_EQ(CurrentCounts().Total(), 0) << Describe(CurrentCounts());
  // A zero count would prove little had no fade run, so the states seen after the blocks must
  // include these three.
  EXPECT_TRUE(statesSeen.count(CaptureEngine::kRunning));
  EXPECT_TRUE(statesSeen.count(CaptureEngine::kFadingOut));
  EXPECT_TRUE(statesSeen.count(CaptureEngine::kFadingIn));
}

TEST_F(EngineRealtimeTest, noAllocationLockOrWaitWhileOtherThreadsPublishAndHandOver) {
  std::atomic<bool> running{true};
  // A default id stands for no thread, so the loop below can wait until the audio thread has
  // stored its own.
  std::atomic<std::thread::id> audioThread{};
  std::thread audio([&] {
    audioThread.store(std::this_thread::get_id());
    int step = 0;
    while (running.load()) CountedBlock(kBlockSizes[step++ % 4]);
  });
  while (audioThread.load() == std::thread::id{}) std::this_thread::yield();
  ResetCounts();
  for (int i = 0; i < 300; i++) {
    if (i % 10 == 0)
      engine->namEngine.Load(captures[static_cast<size_t>(i / 10) % captures.size()], {});
    if (i % 25 == 7) engine->namEngine.Clear();
    Publish(*engine, {Pedal("A", {PlainKnob(i % 8), VirtualKnob(1, "tone", -12.0f, 12.0f)}),
                      Pedal("B", {VirtualKnob(0, "level", 0.0f, 2.0f, 1.0f)})});
    // Index 2 lies past the two published pedals, so the blocks also meet an index that names no
    // pedal.
    engine->activePedalIndex.store(i % 3);
    engine->SetInputGainDb(static_cast<float>(i % 12) - 6.0f);
    engine->SetParameterFromWeb(1, (i % 10) / 10.0);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // The thread is joined before the counts are read, so no block can still be adding to them.
  running.store(false);
  audio.join();
  EXPECT_EQ(CurrentCounts().Total(), 0) << Describe(CurrentCounts());
  for (const enginetest::FreedModel& freed : enginetest::FreedModels())
    EXPECT_NE(freed.thread, audioThread.load()) << "model " << freed.value;
}

}  // namespace
