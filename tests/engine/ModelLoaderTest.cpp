// The model loader thread on a clock the test moves: the quiet window after the last
// request, the choice it loads, keeps or clears, the model size and the status flag.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "engine/Stompforge.h"
#include "tests/engine/EngineFixtures.h"
#include "tests/engine/FakeEngineClock.h"

namespace {

using namespace std::chrono_literals;
using enginetest::EngineHome;
using enginetest::FakeEngineClock;

constexpr int kCaptures = 10;

class ModelLoaderTest : public ::testing::Test {
 protected:
  ModelLoaderTest() {
    pedalFolder = home.PedalsFolder() / "Selector";
    for (int i = 0; i < kCaptures; i++)
      enginetest::WriteConstant(Capture(i), static_cast<double>(i));
    engine = std::make_unique<Stompforge>(plugin::InstanceInfo{}, clock);
    PedalKnob selector = enginetest::PlainKnob(0);
    selector.isFileSelector = true;
    for (int i = 0; i < kCaptures; i++) selector.namValues.push_back(Name(i));
    PedalDefinition pedal = enginetest::Pedal("Selector", {selector});
    pedal.folder = pedalFolder;
    PedalDefinition empty = enginetest::Pedal("Empty", {});
    empty.folder = home.PedalsFolder() / "Empty";
    enginetest::Publish(*engine, {pedal, empty});
    clock.Settle();
    // The constructor's request: knob 0 at 0.5 picks capture 5.
    clock.Advance(80ms);
    EXPECT_EQ(Loaded(), Capture(5).string());
    engine->modelStatusChanged.store(false);
  }

  static std::string Name(int i) { return "c" + std::to_string(i) + ".nam"; }
  std::filesystem::path Capture(int i) const { return pedalFolder / "NAM" / Name(i); }
  std::string Loaded() const {
    std::lock_guard<std::mutex> lock(engine->namEngine.statusMutex);
    return engine->namEngine.loadedPath;
  }
  std::string LoadFailure() const {
    std::lock_guard<std::mutex> lock(engine->namEngine.statusMutex);
    return engine->namEngine.loadFailure;
  }
  void Select(int i) {
    engine->knobValues[0].store(static_cast<float>(i) / (kCaptures - 1));
    engine->RequestReload();
  }
  // Moves the clock until the loaded path changes; the time it took, or -1 after `limit`.
  int MillisecondsUntilLoaded(std::chrono::milliseconds limit) {
    const std::string before = Loaded();
    for (int ms = 1; ms <= limit.count(); ms++) {
      clock.Advance(1ms);
      if (Loaded() != before) return ms;
    }
    return -1;
  }

  EngineHome home;
  std::filesystem::path pedalFolder;
  FakeEngineClock clock;
  std::unique_ptr<Stompforge> engine;
};

TEST_F(ModelLoaderTest, aKnobTurnedThroughTenPositionsLoadsOnlyTheLastOne70To75MsAfterIt) {
  const int builtBefore = enginetest::ModelsCreated();
  for (int i = 0; i < kCaptures; i++) {
    if (i > 0) clock.Advance(50ms);
    Select(i);
  }
  const int waited = MillisecondsUntilLoaded(200ms);
  EXPECT_GE(waited, 70);
  EXPECT_LE(waited, 75);
  EXPECT_EQ(Loaded(), Capture(9).string());
  EXPECT_EQ(enginetest::ModelsCreated() - builtBefore, 1);
  EXPECT_TRUE(engine->modelStatusChanged.load());
}

TEST_F(ModelLoaderTest, eachChangeRestartsTheQuietWindowAtTheNextPoll) {
  // Changes 69 ms apart keep the loader waiting; the load follows the last one.
  Select(1);
  clock.Advance(69ms);
  Select(2);
  clock.Advance(69ms);
  EXPECT_EQ(Loaded(), Capture(5).string());
  Select(3);
  const int waited = MillisecondsUntilLoaded(200ms);
  EXPECT_GE(waited, 70);
  EXPECT_LE(waited, 75);
  EXPECT_EQ(Loaded(), Capture(3).string());
}

TEST_F(ModelLoaderTest, theChoiceAlreadyLoadedLoadsNothingButStillReportsTheStatus) {
  const int builtBefore = enginetest::ModelsCreated();
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(enginetest::ModelsCreated(), builtBefore);
  EXPECT_EQ(Loaded(), Capture(5).string());
  // The page waits for an answer to every request, also one that changes nothing.
  EXPECT_TRUE(engine->modelStatusChanged.load());
}

TEST_F(ModelLoaderTest, aModelSizeChangeAboveTheToleranceIsSavedAndReloadsTheSameFile) {
  const float start = engine->modelSize.load();
  int builtBefore = enginetest::ModelsCreated();
  engine->modelSize.store(start + 0.00005f);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(enginetest::ModelsCreated(), builtBefore);
  EXPECT_FLOAT_EQ(engine->namEngine.slimSize.load(), start);

  const float wanted = start < 0.5f ? start + 0.01f : start - 0.01f;
  engine->modelSize.store(wanted);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(enginetest::ModelsCreated() - builtBefore, 1);
  EXPECT_EQ(Loaded(), Capture(5).string());
  EXPECT_FLOAT_EQ(engine->namEngine.slimSize.load(), wanted);
  EXPECT_FLOAT_EQ(PedalRepository::LoadModelSize(), wanted);
}

TEST_F(ModelLoaderTest, aSizeWhoseLoadFailedStaysPendingUntilALoadWithItSucceeds) {
  testsupport::WriteFile(Capture(5), "not a capture");
  const float wanted = engine->modelSize.load() < 0.5f ? 0.75f : 0.25f;
  engine->modelSize.store(wanted);
  engine->RequestReload();
  clock.Advance(100ms);
  // The old capture plays on; the size is saved all the same, and the page hears of it.
  EXPECT_EQ(Loaded(), Capture(5).string());
  EXPECT_FLOAT_EQ(PedalRepository::LoadModelSize(), wanted);
  EXPECT_TRUE(engine->modelStatusChanged.load());

  // The file mended, the next request with the same choice builds it with the new size.
  enginetest::WriteConstant(Capture(5), 5.0);
  const int builtBefore = enginetest::ModelsCreated();
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(enginetest::ModelsCreated() - builtBefore, 1);
  // And once it is applied, the same choice again keeps the capture.
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(enginetest::ModelsCreated() - builtBefore, 1);
}

TEST_F(ModelLoaderTest, anInvalidCaptureLeavesThePlayingOneAndIsNotRetriedWithoutARequest) {
  testsupport::WriteFile(Capture(7), "{}");
  engine->knobValues[0].store(7.0f / 9.0f);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(Loaded(), Capture(5).string());
  EXPECT_TRUE(engine->modelStatusChanged.load());
  EXPECT_TRUE(LoadFailure().starts_with("c7.nam could not be loaded: ")) << LoadFailure();
  enginetest::WriteConstant(Capture(7), 7.0);
  clock.Advance(200ms);
  EXPECT_EQ(Loaded(), Capture(5).string());
  // Back to the capture that plays: nothing loads, and the reason is over.
  Select(5);
  clock.Advance(100ms);
  EXPECT_EQ(LoadFailure(), "");
}

TEST_F(ModelLoaderTest, aPedalWithoutCapturesClearsTheWrapperAndReportsTheStatus) {
  engine->activePedalIndex.store(1);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(Loaded(), "");
  EXPECT_TRUE(engine->modelStatusChanged.load());
  EXPECT_EQ(LoadFailure(), "No capture could be chosen: the pedal has no NAM folder.");
}

// A pedal whose only capture name is on a pipe (or a folder) plays nothing and says which
// entry is to blame.
TEST_F(ModelLoaderTest, aCaptureNameOnSomethingThatIsNoFileIsNamedAsTheReason) {
  const std::filesystem::path captures = home.PedalsFolder() / "Empty" / "NAM";
  std::filesystem::create_directories(captures);
  ASSERT_EQ(::mkfifo((captures / "only.nam").c_str(), 0600), 0);
  engine->activePedalIndex.store(1);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(Loaded(), "");
  EXPECT_EQ(LoadFailure(),
            "No capture could be chosen: NAM/only.nam is not a file that can be read (it is a "
            "pipe, a device, a folder or a broken link).");
  // A capture that plays ends the reason.
  engine->activePedalIndex.store(0);
  engine->RequestReload();
  clock.Advance(100ms);
  EXPECT_EQ(LoadFailure(), "");
}

TEST_F(ModelLoaderTest, aRequestOvertakenDuringItsLoadIsDroppedAndTheNewerOneServed) {
  enginetest::WriteGatedConstant(Capture(7), 7.0);
  const int freedBefore = enginetest::TimesFreed(7.0);
  enginetest::ClosedModelGate gate;
  Select(7);
  clock.Advance(69ms);
  clock.Jump(10ms);  // the quiet window is over: the loader builds capture 7 at the gate
  gate.WaitForBuilder();
  Select(3);
  gate.Open();
  clock.Settle();
  // The overtaken load is thrown away unplayed and tells the page nothing.
  EXPECT_EQ(Loaded(), Capture(5).string());
  EXPECT_EQ(enginetest::TimesFreed(7.0) - freedBefore, 1);
  EXPECT_FALSE(engine->modelStatusChanged.load());
  const int waited = MillisecondsUntilLoaded(200ms);
  EXPECT_GE(waited, 70);
  EXPECT_LE(waited, 75);
  EXPECT_EQ(Loaded(), Capture(3).string());
  EXPECT_TRUE(engine->modelStatusChanged.load());
}

TEST_F(ModelLoaderTest, anUnexpectedFailureInALoadIsLoggedHandledAndTheLoaderGoesOn) {
  enginetest::WriteUnexpectedThrower(Capture(7));
  testing::internal::CaptureStderr();
  Select(7);
  clock.Advance(100ms);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("capture choice failed"), std::string::npos) << log;
  EXPECT_EQ(Loaded(), Capture(5).string());
  EXPECT_EQ(LoadFailure(), "c7.nam could not be loaded: an unexpected failure");
  // The request counts as handled: the page hears of it, and it is not tried again.
  EXPECT_TRUE(engine->modelStatusChanged.load());
  engine->modelStatusChanged.store(false);
  const int builtBefore = enginetest::ModelsCreated();
  clock.Advance(100ms);
  EXPECT_FALSE(engine->modelStatusChanged.load());
  Select(3);
  clock.Advance(100ms);
  EXPECT_EQ(Loaded(), Capture(3).string());
  EXPECT_EQ(enginetest::ModelsCreated() - builtBefore, 1);
}

TEST_F(ModelLoaderTest, destructionEndsTheLoaderAtItsWait) {
  Select(2);
  clock.Advance(30ms);
  engine.reset();  // joins the loader in the middle of its quiet window
  SUCCEED();
}

}  // namespace
