// A program that dies in the middle of saving an edited setup: after the next recovery pass
// and reload the pedal folder is exactly as before the save or exactly as after it, never a
// mix, and nothing of the save is left in it. Each interruption runs in a child process (a fork
// of this test program for one case) that ends itself at the Nth file operation of one kind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pedal/PedalRepository.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/InterruptionChild.h"
#include "tests/authoring/SaveSetupFixture.h"
#include "tests/support/FileOperationFaults.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileOperationFaults;
using testsupport::TreeSnapshot;

// In the child: the save on a fresh engine, ended at the Nth file operation of `kind` (0: none).
void SaveInChild(FileOperationKind kind, size_t n, const fs::path& pedals, const json& request) {
  authoringtest::AuthoringRig rig;
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
  rig.Start();
  FileOperationFaults fault(kind, n, FileOperationFaults::Action::kExit);
  const json answer = rig.Ask("updatePedalSetup", {request}, "id-a");
  ::_exit(answer.contains("error") ? 1 : authoringtest::kFinished);
}

int RunChild(FileOperationKind kind, size_t n, const fs::path& pedals, const json& request) {
  return authoringtest::RunChild([&] { SaveInChild(kind, n, pedals, request); });
}

void Restore(const fs::path& pedals, const TreeSnapshot& tree) {
  for (const auto& entry : fs::directory_iterator(pedals))
    if (entry.path().filename() != ".stompforge-lock") fs::remove_all(entry.path());
  for (const auto& [path, what] : tree) {
    if (what == "folder")
      fs::create_directories(pedals / path);
    else
      testsupport::WriteFile(pedals / path, what.substr(5));  // "file " + bytes
  }
}

TreeSnapshot PedalsTree(const fs::path& pedals) {
  TreeSnapshot tree = testsupport::SnapshotTree(pedals);
  tree.erase(".stompforge-lock");
  return tree;
}

TEST(SaveInterruption, AnInterruptedSaveLeavesThePedalAsBeforeOrAsAfter) {
  authoringtest::AuthoringRig rig;  // its folders only: each child runs its own engine
  savetest::WriteAlphaAndBeta(rig);
  const fs::path pedals = rig.web.PedalsFolder();
  const json request = savetest::EverythingRequest(rig);
  const TreeSnapshot before = PedalsTree(pedals);

  ASSERT_EQ(RunChild(FileOperationKind::kRename, 0, pedals, request), authoringtest::kFinished);
  const TreeSnapshot after = PedalsTree(pedals);
  ASSERT_NE(after, before);
  ASSERT_EQ(authoringtest::ListedNamesAfterRecovery(), (std::vector<std::string>{"Beta", "Gamma"}));

  size_t interruptions = 0;
  size_t finishedAsAfter = 0;
  for (const FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      Restore(pedals, before);
      const int status = RunChild(kind, n, pedals, request);
      ASSERT_TRUE(status == authoringtest::kInterrupted || status == authoringtest::kFinished)
          << status;
      if (status == authoringtest::kFinished) break;
      ++interruptions;
      const std::vector<std::string> names = authoringtest::ListedNamesAfterRecovery();
      const TreeSnapshot now = PedalsTree(pedals);
      if (now == after) {
        ++finishedAsAfter;
        EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Gamma"}));
      } else {
        EXPECT_EQ(now, before);
        EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta"}));
      }
    }
  }
  // Interruptions fall on both sides of the commit mark.
  EXPECT_GT(interruptions, 40u);
  EXPECT_GT(finishedAsAfter, 3u);
  EXPECT_LT(finishedAsAfter, interruptions);
}

// --- A capture renamed from the editor ---

constexpr const char* kDriveCaptures[] = {"Drive_1_Tone_3.nam", "Drive_5_Tone_3.nam",
                                          "Drive_10_Tone_3.nam"};

// In the child: "Drive Box" made from the three captures of `source` into `pedals`.
void MakeDriveBoxInChild(const fs::path& pedals, const fs::path& source) {
  authoringtest::AuthoringRig rig;
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
  rig.Start();
  const json rows = json::array({{{"key", "Drive_"}, {"name", "Drive"}, {"controlType", "knob"}}});
  const json visual = {{"knobs", json::array({{{"xPercent", 50}, {"yPercent", 46.2}}})}};
  const json answer = rig.Ask("quickSetupPedal", {{{"name", "Drive Box"},
                                                   {"namFolder", source.string()},
                                                   {"mappingRows", rows},
                                                   {"visualState", visual}}});
  ::_exit(authoringtest::IsWholeState(answer) ? authoringtest::kFinished : 1);
}

// In the child: the editor opened on "Drive Box" and Drive_10 renamed Drive_9, ended at the
// Nth file operation of `kind` (0: none).
void RenameInChild(FileOperationKind kind, size_t n, const fs::path& pedals) {
  authoringtest::AuthoringRig rig;
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
  rig.Start();
  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}).contains("setup"));
  const json files = rig.Ask("getState", {})["quickSetupNamFiles"];
  ASSERT_EQ(files.size(), 3u);
  int at = 0;
  while (files[static_cast<size_t>(at)] != "Drive_10_Tone_3.nam") ++at;
  FileOperationFaults fault(kind, n, FileOperationFaults::Action::kExit);
  const json answer = rig.Ask("renameQuickSetupNamFile", {at, "Drive_9_Tone_3"});
  ::_exit(answer.contains("error") ? 1 : authoringtest::kFinished);
}

// The Drive values the capture names carry, and those config.json lists for the knob.
std::pair<std::set<std::string>, std::set<std::string>> DriveValues(const fs::path& pedal) {
  std::set<std::string> named;
  for (const auto& entry : fs::directory_iterator(pedal / "NAM")) {
    const std::string stem = entry.path().stem().string();
    named.insert(stem.substr(6, stem.find("_Tone_") - 6));
  }
  const json config = json::parse(testsupport::ReadFile(pedal / "config.json"));
  return {named, config["knobs"][0]["namValues"].get<std::set<std::string>>()};
}

// Killed anywhere in a rename, the capture's name and the knob's values agree after the next
// recovery pass: the rename is undone with the records, or both stand.
TEST(SaveInterruption, AnInterruptedCaptureRenameLeavesNameAndKnobInStep) {
  authoringtest::AuthoringRig rig;  // its folders only: each child runs its own engine
  const fs::path pedals = rig.web.PedalsFolder();
  for (const char* name : kDriveCaptures)
    rig.sourceRoot.Write(fs::path("Drive Box") / name, R"({"version":"0.5.0"})");
  ASSERT_EQ(authoringtest::RunChild(
                [&] { MakeDriveBoxInChild(pedals, rig.sourceRoot / "Drive Box"); }),
            authoringtest::kFinished);
  const TreeSnapshot before = PedalsTree(pedals);
  const fs::path pedal = pedals / "Drive Box";
  ASSERT_EQ(DriveValues(pedal).second, (std::set<std::string>{"1", "5", "10"}));

  ASSERT_EQ(authoringtest::RunChild([&] { RenameInChild(FileOperationKind::kRename, 0, pedals); }),
            authoringtest::kFinished);
  const TreeSnapshot after = PedalsTree(pedals);
  ASSERT_EQ(DriveValues(pedal).second, (std::set<std::string>{"1", "5", "9"}));

  size_t asBefore = 0;
  size_t asAfter = 0;
  for (const FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      Restore(pedals, before);
      const int status =
          authoringtest::RunChild([&] { RenameInChild(kind, n, pedals); });
      ASSERT_TRUE(status == authoringtest::kInterrupted || status == authoringtest::kFinished)
          << status;
      if (status == authoringtest::kFinished) break;
      (void)authoringtest::ListedNamesAfterRecovery();
      const auto [named, listed] = DriveValues(pedal);
      EXPECT_EQ(named, listed);
      const TreeSnapshot now = PedalsTree(pedals);
      if (now == after) {
        ++asAfter;
      } else {
        EXPECT_EQ(now, before);
        ++asBefore;
      }
    }
  }
  // Interruptions fall on both sides of the journal's commit.
  EXPECT_GT(asBefore, 2u);
  EXPECT_GT(asAfter, 0u);
}

}  // namespace
