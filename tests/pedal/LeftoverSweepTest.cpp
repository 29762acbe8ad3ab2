// The recovery pass before each read of the pedal list removes what a killed process of the
// program left, and nothing of a user's: not in the Pedals folder, a pedal folder, a folder the
// user chose as Pedals folder (at any depth), or the program folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/OwnerMark.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/SaveJournal.h"
#include "tests/support/EndedProcessName.h"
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
                           ".stompforge-saving-report",
                           "thesis/.save-new/mydata.txt",
                           "thesis/.NAM-source-change/mydata.txt",
                           "thesis/.NAM-source-backup/mydata.txt",
                           "thesis/.save-backup/mydata.txt",
                           "Amp One/.save-journal"})
    WriteFile(folder / file, "the user's");
  fs::create_directories(folder / "thesis/empty.tmp-1-1");
  // An empty folder named as a save's marker beside a folder holding save-like names.
  fs::create_directories(folder / ".stompforge-saving-thesis");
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

// A save marks its pedal with a file beside it holding its owner mark; a user's entry of that
// name is never taken for the mark, nor removed when the save ends.
TEST_F(LeftoverSweep, ASaveNeverTakesAUsersEntryForItsMark) {
  WriteFile(pedals / "Amp/config.json", R"({"name":"Amp"})");
  WriteFile(pedals / ".stompforge-saving-Amp/notes.txt", "the user's");
  WriteFile(pedals / "Cab/config.json", R"({"name":"Cab"})");
  WriteFile(pedals / ".stompforge-saving-Cab", "the user's");
  WriteFile(pedals / "Box/config.json", R"({"name":"Box"})");
  fs::create_directories(pedals / ".stompforge-saving-Box");
  WriteFile(pedals / "Desk/config.json", R"({"name":"Desk"})");
  WriteFile(pedals / "Desk/.save-journal", "the user's");
  const testsupport::TreeSnapshot before = testsupport::SnapshotTree(pedals);
  const pedalsfolder::Lock lock = pedalsfolder::Lock::Acquire(pedals);
  ASSERT_TRUE(lock.IsHeld());
  for (const char* pedal : {"Amp", "Cab", "Box", "Desk"}) {
    SCOPED_TRACE(pedal);
    EXPECT_FALSE(pedalsfolder::MarkSave(pedals / pedal));
    EXPECT_TRUE(pedalsfolder::UnmarkSave(pedals / pedal));
  }
  testsupport::TreeSnapshot after = testsupport::SnapshotTree(pedals);
  after.erase(".stompforge-lock");
  EXPECT_EQ(after, before);
  // The program's own mark holds its owner mark, as the journal does, and both go once its
  // save is done.
  WriteFile(pedals / "Drive/config.json", R"({"name":"Drive"})");
  EXPECT_TRUE(pedalsfolder::MarkSave(pedals / "Drive"));
  const std::string mark = testsupport::ReadFile(pedals / ".stompforge-saving-Drive");
  EXPECT_TRUE(ownermark::IsThisProcess(mark, savejournal::kOwnerPrefix)) << mark;
  const std::optional<savejournal::Journal> journal = savejournal::ReadJournal(pedals / "Drive");
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->owner, mark);
  EXPECT_TRUE(pedalsfolder::UnmarkSave(pedals / "Drive"));
  EXPECT_FALSE(fs::exists(pedals / ".stompforge-saving-Drive"));
  EXPECT_FALSE(fs::exists(pedals / "Drive/.save-journal"));
}

// A marked name of the process that started this test program: it runs on.
std::string NameOfParentProcess(std::string_view prefix) {
  const std::string own = ownermark::NewName(prefix);
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(::getppid()) + "/stat");
  std::vector<std::string> fields;
  std::string rest = stat.substr(stat.rfind(')') + 2);
  for (size_t blank; (blank = rest.find(' ')) != std::string::npos; rest.erase(0, blank + 1))
    fields.push_back(rest.substr(0, blank));
  if (fields.size() < 20) return {};
  // "<machine>-<boot>-<pidns>-<pid>-<start>-<n>": the pid and start time are the parent's.
  std::vector<std::string> parts;
  std::string mark = own.substr(prefix.size());
  for (size_t dash; (dash = mark.find('-')) != std::string::npos; mark.erase(0, dash + 1))
    parts.push_back(mark.substr(0, dash));
  if (parts.size() != 5) return {};
  return std::string(prefix) + parts[0] + "-" + parts[1] + "-" + parts[2] + "-" +
         std::to_string(::getppid()) + "-" + fields[19] + "-0";
}

// What recovery finishes: only a save whose marker is a file the program wrote, whose writer
// has ended, and whose journal holds the same mark; and of that save only what its journal
// names. A user's folder holding save-like names, beside anything named like a marker, stays.
TEST_F(LeftoverSweep, ASaveIsFinishedOnlyWhenItsMarkerAndJournalProveIt) {
  TempFolder documents;
  const fs::path chosen = documents / "docs";
  fs::create_directories(chosen);
  ASSERT_TRUE(PedalRepository::SavePedalsFolder(chosen));
  const std::string ended = testsupport::NameMadeByEndedProcess(savejournal::kOwnerPrefix);
  const std::string other = testsupport::NameMadeByEndedProcess(savejournal::kOwnerPrefix);
  ASSERT_FALSE(ended.empty());
  const std::string running = NameOfParentProcess(savejournal::kOwnerPrefix);
  ASSERT_FALSE(running.empty());
  const std::vector<std::string> allFolders = {".save-new", ".save-backup", ".NAM-source-change",
                                               ".NAM-source-backup"};
  auto journal = [](const std::string& owner, std::vector<std::string> made) {
    savejournal::Journal j;
    j.owner = owner;
    j.entries = {{"NAM", true, true}};
    j.made = std::move(made);
    return savejournal::JournalText(j);
  };
  const fs::path marker = chosen / ".stompforge-saving-thesis";
  const fs::path thesis = chosen / "thesis";
  enum class Outcome {
    kUntouched,
    kMarkerGoes,  // the program's marker of an ended save, pointing at no journal of its own
    kFinished,    // marker and journal go; the folders the journal names are recovered
  };
  struct Case {
    const char* name;
    std::function<void()> mark;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"an empty folder as marker", [&] { fs::create_directories(marker); }, Outcome::kUntouched},
      {"a folder holding the mark", [&] { WriteFile(marker / "mark", ended); },
       Outcome::kUntouched},
      {"a user's file", [&] { WriteFile(marker, "the user's"); }, Outcome::kUntouched},
      {"the mark and a line end", [&] { WriteFile(marker, ended + "\n"); }, Outcome::kUntouched},
      {"the mark with a letter more", [&] { WriteFile(marker, ended + "x"); }, Outcome::kUntouched},
      {"a temporary file's mark",
       [&] { WriteFile(marker, testsupport::NameMadeByEndedProcess(".stompforge-tmp-")); },
       Outcome::kUntouched},
      {"a running save's mark", [&] { WriteFile(marker, running); }, Outcome::kUntouched},
      {"a link to a file holding the mark",
       [&] {
         WriteFile(documents / "mark", ended);
         fs::create_symlink(documents / "mark", marker);
       },
       Outcome::kUntouched},
      {"a journal of another save",
       [&] {
         WriteFile(marker, ended);
         WriteFile(thesis / ".save-journal", journal(other, allFolders));
       },
       Outcome::kMarkerGoes},
      {"a journal without an owner",
       [&] {
         WriteFile(marker, ended);
         WriteFile(thesis / ".save-journal",
                   R"({"committed": false, "entries": [{"name": "NAM", "backup": true,)"
                   R"( "install": true}]})");
       },
       Outcome::kMarkerGoes},
      {"a link in the journal's place",
       [&] {
         WriteFile(marker, ended);
         WriteFile(documents / "journal", journal(ended, allFolders));
         fs::create_symlink(documents / "journal", thesis / ".save-journal");
       },
       Outcome::kMarkerGoes},
      {"the save's own marker and journal",
       [&] {
         WriteFile(marker, ended);
         WriteFile(thesis / ".save-journal", journal(ended, allFolders));
       },
       Outcome::kFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(chosen);
    fs::remove_all(documents / "mark");
    fs::remove_all(documents / "journal");
    for (const char* file : {".save-new/mydata.txt", ".NAM-source-change/mydata.txt",
                             ".NAM-source-backup/mydata.txt", "notes.txt"})
      WriteFile(thesis / file, "the user's");
    c.mark();
    const testsupport::TreeSnapshot before = testsupport::SnapshotTree(chosen);
    PedalRepository::RecoverPedalsFolder();
    testsupport::TreeSnapshot after = testsupport::SnapshotTree(chosen);
    after.erase(".stompforge-lock");
    if (c.outcome != Outcome::kFinished) {
      testsupport::TreeSnapshot expected = before;
      if (c.outcome == Outcome::kMarkerGoes) expected.erase(".stompforge-saving-thesis");
      EXPECT_EQ(after, expected);
      continue;
    }
    // The killed save's journal names the folders, so they were its own: the staging goes and
    // the captures' backup goes back into place.
    EXPECT_EQ(after, (testsupport::TreeSnapshot{{"thesis", "folder"},
                                                {"thesis/NAM", "folder"},
                                                {"thesis/NAM/mydata.txt", "file the user's"},
                                                {"thesis/notes.txt", "file the user's"}}));
  }
  // A journal naming none of the folders leaves them, though the save was the program's.
  fs::remove_all(chosen);
  for (const char* file :
       {".save-new/mydata.txt", ".NAM-source-change/mydata.txt", ".NAM-source-backup/mydata.txt"})
    WriteFile(thesis / file, "the user's");
  const testsupport::TreeSnapshot user = testsupport::SnapshotTree(chosen);
  WriteFile(marker, ended);
  WriteFile(thesis / ".save-journal", journal(ended, {}));
  PedalRepository::RecoverPedalsFolder();
  testsupport::TreeSnapshot after = testsupport::SnapshotTree(chosen);
  after.erase(".stompforge-lock");
  EXPECT_EQ(after, user);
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
