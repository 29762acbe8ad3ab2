// A program that dies in the middle of saving an edited setup: after the next recovery pass
// and reload the pedal folder is exactly as before the save or exactly as after it, never a
// mix, and nothing of the save is left in it. Each interruption runs in a child process (a fork
// of this test program for one case) that ends itself at the Nth file operation of one kind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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

}  // namespace
