// A program that dies in the middle of saving an edited setup: after the next recovery pass
// and reload the pedal folder is exactly as before the save or exactly as after it, never a
// mix, and nothing of the save is left in it. Each interruption runs in a child process (this
// test program run again for one case) that ends itself at the Nth file operation of one kind.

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

constexpr const char* kCaseVariable = "STOMPFORGE_SAVE_INTERRUPT";

// The case a child runs: kind, n (0: none), the Pedals folder and the request's file.
struct ChildCase {
  FileOperationKind kind = FileOperationKind::kRename;
  size_t n = 0;
  fs::path pedals;
  fs::path request;
};

int RunChild(const ChildCase& c) {
  return authoringtest::RunChild(kCaseVariable, "SaveInterruption.DISABLED_Child",
                                 {std::to_string(static_cast<int>(c.kind)), std::to_string(c.n),
                                  c.pedals.string(), c.request.string()});
}

TEST(SaveInterruption, DISABLED_Child) {
  const auto values = authoringtest::ChildValues(kCaseVariable);
  if (!values) GTEST_SKIP() << "run by the interruption walk";
  const std::vector<std::string>& lines = *values;
  authoringtest::AuthoringRig rig;
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(lines.at(2)));
  rig.Start();
  const json request = json::parse(testsupport::ReadFile(lines.at(3)));
  const size_t n = std::stoul(lines.at(1));
  FileOperationFaults fault(static_cast<FileOperationKind>(std::stoi(lines.at(0))), n,
                            FileOperationFaults::Action::kExit);
  const json answer = rig.Ask("updatePedalSetup", {request}, "id-a");
  ::_exit(answer.contains("error") ? 1 : authoringtest::kFinished);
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
  const fs::path requestFile = rig.sourceRoot / "request.json";
  testsupport::WriteFile(requestFile, savetest::EverythingRequest(rig).dump());
  const TreeSnapshot before = PedalsTree(pedals);

  ASSERT_EQ(RunChild({FileOperationKind::kRename, 0, pedals, requestFile}),
            authoringtest::kFinished);
  const TreeSnapshot after = PedalsTree(pedals);
  ASSERT_NE(after, before);
  ASSERT_EQ(authoringtest::ListedNamesAfterRecovery(), (std::vector<std::string>{"Beta", "Gamma"}));

  size_t interruptions = 0;
  size_t finishedAsAfter = 0;
  for (const FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      Restore(pedals, before);
      const int status = RunChild({kind, n, pedals, requestFile});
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
