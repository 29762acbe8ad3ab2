// A pedal write copies the chosen capture folder on a worker thread: while the copy runs the
// program answers reads and the player, refuses every change of the Pedals folder without
// touching it, and a program that quits meanwhile stops the copy and leaves no part of the
// pedal behind. The
// worker is held at its first file copy, so "while the copy runs" needs no large folder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileOperations.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/InterruptionChild.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kBusy = "A pedal is being saved; try again when it is done.";

// Holds the first file copy made off the test's own thread until released (at the latest after
// a minute), and counts those copies. On the test's thread copies pass: a write that still ran
// there shows as one that was never held, instead of a test that hangs.
class CopyHold : public FileOperationGate {
 public:
  CopyHold() : previous_(SetFileOperationGate(this)) {}
  ~CopyHold() override {
    Release();
    SetFileOperationGate(previous_);
  }
  CopyHold(const CopyHold&) = delete;
  CopyHold& operator=(const CopyHold&) = delete;

  bool Allow(FileOperationKind kind, const fs::path&) override {
    if (kind != FileOperationKind::kCopyFile || std::this_thread::get_id() == testThread_)
      return true;
    std::unique_lock<std::mutex> lock(mutex_);
    ++copies_;
    isHolding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return isReleased_; });
    return true;
  }

  bool AwaitHolding() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return isHolding_; });
  }

  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    isReleased_ = true;
    changed_.notify_all();
  }

  int Copies() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return copies_;
  }

 private:
  const std::thread::id testThread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isHolding_ = false;
  bool isReleased_ = false;
  int copies_ = 0;
  FileOperationGate* previous_;
};

// The two writes that copy a chosen capture folder into a pedal.
struct CopyingWrite {
  const char* name;
  bool isNewPedal;
};
constexpr CopyingWrite kCopyingWrites[] = {{"quickSetupPedal", true}, {"updatePedalSetup", false}};

// Alpha (folder "a", one capture) and Beta, in `pedals`.
void WriteAlphaAndBeta(const fs::path& pedals) {
  testsupport::WriteFile(pedals / "a/config.json", R"({"id":"id-a","name":"Alpha"})");
  testsupport::WriteFile(pedals / "a/NAM/Amp_1.nam", "{}");
  testsupport::WriteFile(pedals / "b/config.json", R"({"id":"id-b","name":"Beta"})");
}

// The write's request with result id 7: a pedal "Newcomer" made from the rig's capture folder,
// or Alpha's captures replaced by it.
std::string WriteCall(const CopyingWrite& write, const authoringtest::AuthoringRig& rig) {
  json call = {{"name", write.name}, {"resultId", 7}};
  if (write.isNewPedal) {
    call["params"] = {{{"name", "Newcomer"}, {"namFolder", rig.source.string()}}};
  } else {
    call["params"] = {
        {{"slotIndex", 0}, {"remapControls", true}, {"namFolder", rig.source.string()}}};
    call["pedalId"] = "id-a";
  }
  return call.dump();
}

std::vector<std::string> Names(const json& state) {
  std::vector<std::string> names;
  for (const json& pedal : state.at("pedals")) names.push_back(pedal.at("name"));
  return names;
}

TEST(PedalWriteThreads, WhileACaptureCopyRunsTheProgramAnswersAndRefusesChangesOfThePedals) {
  for (const CopyingWrite& write : kCopyingWrites) {
    SCOPED_TRACE(write.name);
    CopyHold hold;  // outlives the engine, whose end waits for the worker
    authoringtest::AuthoringRig rig;
    WriteAlphaAndBeta(rig.web.PedalsFolder());
    Stompforge& engine = rig.Start();

    rig.web.Send(WriteCall(write, rig));
    EXPECT_TRUE(rig.web.Take().empty()) << "answered before its copy ran";
    ASSERT_TRUE(hold.AwaitHolding()) << "the copy did not run on a worker";

    // Reads, the player and the settings answer as ever.
    EXPECT_EQ(Names(rig.Ask("getState", {})), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_FALSE(rig.Ask("selectPedal", {1}).contains("error"));
    EXPECT_EQ(engine.activePedalIndex.load(), 1);
    EXPECT_FALSE(rig.Ask("setModelSize", {0.5}).contains("error"));
    EXPECT_FALSE(rig.Ask("toggleFavorite", {"Beta"}).contains("error"));
    EXPECT_TRUE(rig.Ask("getPedalSetup", {1}, "id-b").contains("setup"));

    // Every change of the Pedals folder is refused and changes nothing; no chooser opens.
    const authoringtest::World before = rig.Look();
    const std::string picture = "data:image/png;base64,iVBORw0KGgo=";
    const struct {
      const char* name;
      std::vector<json> params;
    } changes[] = {
        {"quickSetupPedal", {{{"name", "Other"}, {"namFolder", rig.source.string()}}}},
        {"updatePedalSetup", {{{"slotIndex", 1}, {"name", "Renamed"}}}},
        {"deletePedal", {0}},
        {"importPedalFolder", {}},
        {"savePedalThumbnail", {0, picture}},
        {"renameQuickSetupNamFile", {0, "Other_1"}},
        {"choosePedalsFolder", {}},
        {"resetPedalsFolder", {}},
    };
    rig.web.services.choices.push_back(rig.sourceRoot.path());
    for (const auto& change : changes)
      EXPECT_EQ(rig.Ask(change.name, change.params).value("error", ""), kBusy) << change.name;
    EXPECT_EQ(rig.Look(), before);
    EXPECT_TRUE(rig.web.services.chooserStarts.empty());

    // The write ends with its own answer, and the pedal has all its captures.
    hold.Release();
    rig.web.AwaitPedalWrite();
    const std::vector<webtest::PageScript> scripts = rig.web.Take();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].kind, webtest::PageScript::kResolve);
    EXPECT_EQ(scripts[0].resultId, 7);
    ASSERT_TRUE(authoringtest::IsWholeState(scripts[0].value)) << scripts[0].value.dump();
    const fs::path pedal = rig.web.PedalsFolder() / (write.isNewPedal ? "Newcomer" : "a");
    for (const char* capture : {"Fuzz_Gain_1.nam", "Fuzz_Gain_5.nam", "Fuzz_Gain_10.nam"})
      EXPECT_TRUE(fs::is_regular_file(pedal / "NAM" / capture)) << capture;
    EXPECT_EQ(Names(scripts[0].value),
              write.isNewPedal ? (std::vector<std::string>{"Alpha", "Beta", "Newcomer"})
                               : (std::vector<std::string>{"Alpha", "Beta"}));

    // Then the Pedals folder may change again.
    EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {1}, "id-b")));
  }
}

TEST(PedalWriteThreads, AProgramThatQuitsDuringACaptureCopyStopsItAndLeavesThePedalsAsTheyWere) {
  for (const CopyingWrite& write : kCopyingWrites) {
    SCOPED_TRACE(write.name);
    testsupport::TempFolder world;
    const fs::path pedals = world / "Pedals";
    WriteAlphaAndBeta(pedals);
    const testsupport::TreeSnapshot before = testsupport::SnapshotTree(pedals);
    {
      CopyHold hold;
      std::optional<authoringtest::AuthoringRig> rig(std::in_place);
      ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
      Stompforge& engine = rig->Start();
      rig->web.Send(WriteCall(write, *rig));
      ASSERT_TRUE(hold.AwaitHolding());
      // The capture being copied when the program ends is its last: the rest are never copied.
      std::thread release([&hold, &engine] {
        (void)testsupport::WaitFor([&engine] { return engine.isPedalWriteStopping.load(); },
                                   std::chrono::seconds(60));
        hold.Release();
      });
      rig.reset();
      release.join();
      EXPECT_EQ(hold.Copies(), 1);
    }
    testsupport::UseHome(world.path());  // the program's home went with it
    ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
    testsupport::TreeSnapshot after = testsupport::SnapshotTree(pedals);
    after.erase(std::string(pedalsfolder::kLockFileName));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(pedalsfolder::Lock::Acquire(pedals, std::chrono::milliseconds(0)).IsHeld());
    EXPECT_EQ(authoringtest::ListedNamesAfterRecovery(),
              (std::vector<std::string>{"Alpha", "Beta"}));
  }
}

}  // namespace
