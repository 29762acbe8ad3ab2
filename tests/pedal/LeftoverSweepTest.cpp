// The recovery pass before each read of the pedal list removes what a killed process of the
// program left, and nothing of a user's: not in the Pedals folder, a pedal folder, a folder the
// user chose as Pedals folder (at any depth), or the program folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "tests/support/StalledWrite.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using testsupport::StalledWrite;
using testsupport::TempFolder;
using testsupport::WriteFile;

class LeftoverSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseHome(home.path());
    program = home / ".local/share/Stompforge";
    pedals = program / "Pedals";
    fs::create_directories(pedals);
  }
  TempFolder home;
  fs::path program;
  fs::path pedals;
};

// Users' files and folders named like what the program stages, or as earlier versions named it.
void WriteLookAlikes(const fs::path& folder) {
  for (const char* file : {"Amp One/config.json",
                           "Amp One/Session.tmp-2024-05",
                           "Amp One/notes.txt.tmp-99999-0",
                           "Amp One/mix.tmp-31000-1",
                           "Amp One/NAM/Amp_1.nam.tmp-99999-3",
                           "report.tmp-2024-05",
                           "thesis/chapter1.tmp-2023-11",
                           "thesis/deep/.stompforge-deleting-draft/a.txt",
                           "notes.txt.tmp-99999-0",
                           "config.json.tmp-4194000-2",
                           ".stompforge-tmp-2024-05",
                           ".stompforge-tmp-99999-0",
                           ".stompforge-deleting-old/inside.txt",
                           ".stompforge-deleting-Ab12Cd/NAM/x.nam",
                           "Pedals/.stompforge-deleting-Xy34Zw/config.json",
                           ".stompforge-creating-Ab12Cd/config.json",
                           ".importing-Echo/config.json",
                           ".importing-Echo-2/NAM/a.nam",
                           ".stompforge-creating-x",
                           ".stompforge-importing-x/a",
                           ".stompforge-saving-Amp One/notes.txt",
                           ".stompforge-saving-thesis"})
    WriteFile(folder / file, "the user's");
  fs::create_directories(folder / "thesis/empty.tmp-1-1");
}

TEST_F(LeftoverSweep, NothingOfAUsersIsRemovedWhereverPedalsAreRead) {
  TempFolder documents;
  const fs::path chosen = documents / "docs";
  for (const fs::path& folder : {pedals, chosen}) {
    SCOPED_TRACE(folder);
    WriteLookAlikes(folder);
    ASSERT_TRUE(PedalRepository::SavePedalsFolder(folder));
    ASSERT_EQ(PedalRepository::PedalsFolder(), folder);
    const testsupport::TreeSnapshot before = testsupport::SnapshotTree(folder);
    PedalRepository::RecoverPedalsFolder();
    PedalRepository repository;
    repository.Reload();
    testsupport::TreeSnapshot after = testsupport::SnapshotTree(folder);
    after.erase(".stompforge-lock");  // the lock the pass took, if any
    EXPECT_EQ(after, before);
  }
}

// A save marks its pedal with an empty folder beside it; a user's entry of that name is never
// taken for the mark, nor removed when the save ends.
TEST_F(LeftoverSweep, ASaveNeverTakesAUsersEntryForItsMark) {
  WriteFile(pedals / "Amp/config.json", R"({"name":"Amp"})");
  WriteFile(pedals / ".stompforge-saving-Amp/notes.txt", "the user's");
  WriteFile(pedals / "Cab/config.json", R"({"name":"Cab"})");
  WriteFile(pedals / ".stompforge-saving-Cab", "the user's");
  const pedalsfolder::Lock lock = pedalsfolder::Lock::Acquire(pedals);
  ASSERT_TRUE(lock.IsHeld());
  for (const char* pedal : {"Amp", "Cab"}) {
    SCOPED_TRACE(pedal);
    EXPECT_FALSE(pedalsfolder::MarkSave(pedals / pedal));
    EXPECT_TRUE(pedalsfolder::UnmarkSave(pedals / pedal));
  }
  EXPECT_EQ(testsupport::ReadFile(pedals / ".stompforge-saving-Amp/notes.txt"), "the user's");
  EXPECT_EQ(testsupport::ReadFile(pedals / ".stompforge-saving-Cab"), "the user's");
  // The program's own mark is an empty folder, and goes once its save is done.
  WriteFile(pedals / "Drive/config.json", R"({"name":"Drive"})");
  EXPECT_TRUE(pedalsfolder::MarkSave(pedals / "Drive"));
  EXPECT_TRUE(fs::is_empty(pedals / ".stompforge-saving-Drive"));
  EXPECT_TRUE(pedalsfolder::UnmarkSave(pedals / "Drive"));
  EXPECT_FALSE(fs::exists(pedals / ".stompforge-saving-Drive"));
}

// A kill between a file's temporary copy and its rename leaves the temporary file beside the
// target: in a pedal folder, the Pedals folder or the program folder (settings.json).
TEST_F(LeftoverSweep, AKilledWritersTemporaryGoesAndARunningWritersStays) {
  WriteFile(pedals / "kept/config.json", R"({"name":"Kept"})");
  WriteFile(pedals / "Pedals/inner/config.json", R"({"name":"Inner"})");
  const std::vector<fs::path> targets = {
      pedals / "kept/config.json",         pedals / "kept/thumb.png",
      pedals / "Pedals/inner/config.json", pedals / "notes.json",
      program / "settings.json",           program / "Appearance/main-background.png",
      program / "Control Assets/knob/brass.png"};
  fs::create_directories(program / "Appearance");
  fs::create_directories(program / "Control Assets/knob");
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target);
    StalledWrite killed(target);
    StalledWrite running(target);
    ASSERT_FALSE(killed.Temporary().empty());
    ASSERT_FALSE(running.Temporary().empty());
    killed.Kill();
    PedalRepository::RecoverPedalsFolder();
    EXPECT_FALSE(fs::exists(killed.Temporary()));
    EXPECT_TRUE(fs::exists(running.Temporary()));
    // The running writer still finishes its write.
    EXPECT_TRUE(running.Finish());
    EXPECT_EQ(testsupport::ReadFile(target), "written");
    EXPECT_FALSE(fs::exists(running.Temporary()));
  }
}

}  // namespace
