// A program that dies in the middle of a pedal creation, import or deletion: after the next
// recovery pass and reload the list shows the old or the new pedals, nothing staged is left in
// the Pedals folder, and nothing of the user's is lost. Each interruption runs in a child process
// (a fork of this test program for one case), which ends itself at the Nth file operation of one
// kind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/InterruptionChild.h"
#include "tests/support/FileOperationFaults.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileOperationFaults;
using testsupport::TreeSnapshot;

// The case a child runs.
struct ChildCase {
  FileOperationKind kind = FileOperationKind::kCopyFile;
  size_t n = 0;
  std::string operation;  // create, import or delete
  fs::path pedals;
  fs::path source;
};

// In the child: the operation on a fresh engine, ended at the case's file operation.
void RunCase(const ChildCase& c) {
  authoringtest::AuthoringRig rig;
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(c.pedals));
  rig.Start();
  FileOperationFaults fault(c.kind, c.n, FileOperationFaults::Action::kExit);
  if (c.operation == "create") {
    rig.Ask("quickSetupPedal", {{{"name", "Newcomer"}, {"namFolder", c.source.string()}}});
  } else if (c.operation == "import") {
    rig.web.services.choices.push_back(c.source);
    rig.Ask("importPedalFolder", {});
  } else {
    rig.Ask("deletePedal", {0});
  }
  ::_exit(authoringtest::kFinished);
}

int RunChild(const ChildCase& c) {
  return authoringtest::RunChild([&c] { RunCase(c); });
}

// The entries of a snapshot that lie inside `folder` (relative to it).
TreeSnapshot Below(const TreeSnapshot& tree, const std::string& folder) {
  TreeSnapshot below;
  for (const auto& [path, what] : tree)
    if (path.starts_with(folder + "/")) below[path.substr(folder.size() + 1)] = what;
  return below;
}

// The entries directly in the Pedals folder, less its lock: once the recovery pass ran after
// the interrupted process ended, nothing it staged is left, only pedal folders.
std::set<std::string> TopLevel(const TreeSnapshot& tree) {
  std::set<std::string> names;
  for (const auto& [path, what] : tree)
    if (path.find('/') == std::string::npos && path != pedalsfolder::kLockFileName)
      names.insert(path);
  return names;
}

class InterruptionWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseHome(home.path());
    pedals = world / "Pedals";
    ASSERT_TRUE(PedalRepository::SavePedalsFolder(pedals));
    world.Write("Pedals/a/config.json", R"({"name":"Alpha"})");
    world.Write("Pedals/a/NAM/Amp_1.nam", "{}");
    world.Write("Pedals/b/config.json", R"({"name":"Beta"})");
    world.Write("source/tone3000.json", R"({"id":"7"})");
    world.Write("source/Amp_1.nam", "{}");
    world.Write("source/Sub/Amp_2.nam", "{}");
    pristine = testsupport::SnapshotTree(pedals);
  }

  void Restore() {
    fs::remove_all(pedals);
    for (const auto& [path, what] : pristine) {
      if (what == "folder")
        fs::create_directories(pedals / path);
      else
        testsupport::WriteFile(pedals / path, what.substr(5));  // "file " + bytes
    }
  }

  // Runs the operation once per N until it finishes, `check` looking at each interruption.
  template <typename Check>
  void Walk(const std::string& operation, Check check, const fs::path& source = {}) {
    for (const FileOperationKind kind : testsupport::kFileOperationKinds) {
      for (size_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
        Restore();
        const int status =
            RunChild({kind, n, operation, pedals, source.empty() ? world / "source" : source});
        ASSERT_TRUE(status == authoringtest::kInterrupted || status == authoringtest::kFinished)
            << status;
        if (status == authoringtest::kFinished) break;
        check();
      }
    }
  }

  // After an interruption of what adds the pedal `name` in a folder of that name: the other
  // pedals are untouched, and either the old list stands or the new pedal is listed too. Its
  // files when it is.
  std::optional<TreeSnapshot> OldListOrNewPedal(const std::string& name) {
    const std::vector<std::string> names = authoringtest::ListedNamesAfterRecovery();
    const TreeSnapshot tree = testsupport::SnapshotTree(pedals);
    EXPECT_EQ(Below(tree, "a"), Below(pristine, "a"));
    EXPECT_EQ(Below(tree, "b"), Below(pristine, "b"));
    if (names == std::vector<std::string>{"Alpha", "Beta"}) {
      EXPECT_EQ(TopLevel(tree), (std::set<std::string>{"a", "b"}));
      return std::nullopt;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", name}));
    EXPECT_EQ(TopLevel(tree), (std::set<std::string>{"a", "b", name}));
    return Below(tree, name);
  }

  testsupport::TempFolder home;
  testsupport::TempFolder world;
  fs::path pedals;
  TreeSnapshot pristine;
};

TEST_F(InterruptionWalk, AnInterruptedQuickSetupLeavesTheOldListOrTheWholeNewPedal) {
  size_t interruptions = 0;
  Walk("create", [&] {
    ++interruptions;
    const std::optional<TreeSnapshot> pedal = OldListOrNewPedal("Newcomer");
    if (!pedal) return;
    for (const char* file : {"config.json", "quicksetup.json", "thumb.png", "knob.png",
                             "NAM/Amp_1.nam", "NAM/Sub/Amp_2.nam", "NAM/tone3000.json"})
      EXPECT_TRUE(pedal->contains(file)) << file;
  });
  EXPECT_GT(interruptions, 15u);
}

TEST_F(InterruptionWalk, AnInterruptedImportLeavesTheOldListOrTheWholeImportedPedal) {
  // A website export whose id Alpha has and without a thumbnail: every writing step runs.
  world.Write("export/config.json",
              R"({"name":"Imported","id":"a","knobs":[{"label":"Gain","key":"Amp"}],)"
              R"("texts":[{"text":"Imported"},{"text":"Gain"}]})");
  world.Write("export/quicksetup.json", R"({"source":"website-demo"})");
  world.Write("export/background.png", "picture");
  world.Write("export/NAM/Amp_1.nam", "{}");
  world.Write("export/NAM/Sub/Amp_2.nam", "{}");
  const TreeSnapshot source = testsupport::SnapshotTree(world / "export");
  size_t interruptions = 0;
  Walk(
      "import",
      [&] {
        ++interruptions;
        EXPECT_EQ(testsupport::SnapshotTree(world / "export"), source);
        const std::optional<TreeSnapshot> pedal = OldListOrNewPedal("Imported");
        if (!pedal) return;
        for (const char* file : {"config.json", "quicksetup.json", "thumb.png", "background.png",
                                 "NAM/Amp_1.nam", "NAM/Sub/Amp_2.nam"})
          EXPECT_TRUE(pedal->contains(file)) << file;
        EXPECT_NE(pedal->at("quicksetup.json").find("\"websiteExportVersion\": 3"),
                  std::string::npos);
      },
      world / "export");
  EXPECT_GE(interruptions, 10u);
}

TEST_F(InterruptionWalk, AnInterruptedDeletionLeavesThePedalWholeOrGone) {
  size_t interruptions = 0;
  Walk("delete", [&] {
    ++interruptions;
    const std::vector<std::string> names = authoringtest::ListedNamesAfterRecovery();
    const TreeSnapshot tree = testsupport::SnapshotTree(pedals);
    EXPECT_EQ(Below(tree, "b"), Below(pristine, "b"));
    if (names == std::vector<std::string>{"Alpha", "Beta"}) {
      EXPECT_EQ(Below(tree, "a"), Below(pristine, "a"));
      EXPECT_EQ(TopLevel(tree), (std::set<std::string>{"a", "b"}));
      return;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Beta"}));
    // The recovery pass removed whatever the deletion left, its record too.
    EXPECT_EQ(TopLevel(tree), (std::set<std::string>{"b"}));
  });
  EXPECT_GE(interruptions, 3u);
}

}  // namespace
