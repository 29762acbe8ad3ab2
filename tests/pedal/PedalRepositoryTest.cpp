/*
 * Checks how the pedal repository finds its folders, lists pedals and finishes interrupted work,
 * against real files below a temporary home. A test first points the home there through UseHome,
 * then lays out folders and settings, and only then asks the repository, since the answers depend
 * on what lies on disk at that time. The list tests share a fixture with the home and the default
 * pedals folder; they create pedals, call Reload() and compare names in order, so sorting is
 * checked along the way. The recovery tests add the folder lock and the moves aside, whose order
 * decides what the recovery pass may remove.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "base/OwnerMark.h"
#include "pedal/SettingsStore.h"
#include "tests/support/EndedProcessName.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// Gives a config with a name and no id. The name is inserted unescaped, so a quote or backslash in
// it would break the JSON. Config("") writes an explicitly empty name, which is not the same case
// as a pedal without a config file.
std::string Config(const std::string& name) {
  return "{\"name\":\"" + name + "\"}";
}

// Keeps the order of Pedals(), so a comparison with the result checks the sorting as well as the
// selection.
std::vector<std::string> PedalNames(const PedalRepository& repo) {
  std::vector<std::string> names;
  for (const auto& p : repo.Pedals()) names.push_back(p.name);
  return names;
}

// Walks one table of home layouts. A row whose program or pedals function is nullptr leaves that
// path unchecked, because the row is about the other one.
TEST(PedalProgramFolder, FollowsTheHomeFixtureTable) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> make;
    std::function<fs::path(const fs::path& home)> program;
    std::function<fs::path(const fs::path& home)> pedals;
  };
  // The lambdas in the table hold this one by reference, so it has to outlive the loop that calls
  // them.
  const auto data = [](const fs::path& h) { return h / ".local/share"; };
  const std::vector<Case> cases = {
      {"nothing there: the main folder", [](const fs::path&) {},
       [&](const fs::path& h) { return data(h) / "Stompforge"; },
       [&](const fs::path& h) { return data(h) / "Stompforge/Pedals"; }},
      {"only the legacy folder: the legacy folder",
       [&](const fs::path& h) { fs::create_directories(data(h) / "Tonevault"); },
       [&](const fs::path& h) { return data(h) / "Tonevault"; },
       [&](const fs::path& h) { return data(h) / "Tonevault/Pedals"; }},
      {"both: the main folder wins",
       [&](const fs::path& h) {
         fs::create_directories(data(h) / "Tonevault");
         // The main folder's name is taken by a plain file here, yet it still wins over the legacy
         // folder: existence decides, not the kind of entry.
         WriteFile(data(h) / "Stompforge", "a file counts too");
       },
       [&](const fs::path& h) { return data(h) / "Stompforge"; }, nullptr},
      {"programfolder.txt with blanks around an absolute path moves it",
       [&](const fs::path& h) {
         // Only the first line counts, with the blanks, the tab and the "\r" around it removed.
         // The space inside "Pedal Data" stays, and "/other" on the second line is not used.
         WriteFile(data(h) / "Stompforge/programfolder.txt",
                   " \t/Volumes/Data/Pedal Data \r\n/other\n");
       },
       [](const fs::path&) { return fs::path("/Volumes/Data/Pedal Data"); },
       [](const fs::path&) { return fs::path("/Volumes/Data/Pedal Data/Pedals"); }},
      {"a relative first line is ignored",
       [&](const fs::path& h) {
         // The reading does not go on to the absolute "/abs" in the second line: a first line that
         // is unusable leaves the program folder where it was.
         WriteFile(data(h) / "Stompforge/programfolder.txt", "relative/path\n/abs\n");
       },
       [&](const fs::path& h) { return data(h) / "Stompforge"; }, nullptr},
      {"programfolder.txt in the legacy folder counts while it is the default",
       [&](const fs::path& h) { WriteFile(data(h) / "Tonevault/programfolder.txt", "/moved"); },
       [](const fs::path&) { return fs::path("/moved"); }, nullptr},
      {"pedalsFolder naming a program folder means its Pedals",
       [&](const fs::path& h) {
         // The folder name is compared without regard to case, but the path keeps the case the
         // user wrote: "/x/STOMPFORGE" gives "/x/STOMPFORGE/Pedals".
         WriteFile(data(h) / "Stompforge/settings.json", R"({"pedalsFolder":"/x/STOMPFORGE"})");
       },
       nullptr, [](const fs::path&) { return fs::path("/x/STOMPFORGE/Pedals"); }},
      {"pedalsFolder naming a legacy folder means its Pedals",
       [&](const fs::path& h) {
         WriteFile(data(h) / "Stompforge/settings.json", R"({"pedalsFolder":"/x/tonevault"})");
       },
       nullptr, [](const fs::path&) { return fs::path("/x/tonevault/Pedals"); }},
      {"pedalsFolder ending in a separator is used as written",
       [&](const fs::path& h) {
         // Such a path has an empty last component, so it does not end in the program folder's
         // name and no "Pedals" is appended. The separator is the user's way to name that very
         // folder.
         WriteFile(data(h) / "Stompforge/settings.json", R"({"pedalsFolder":"/x/Stompforge/"})");
       },
       nullptr, [](const fs::path&) { return fs::path("/x/Stompforge/"); }},
      {"pedalsFolder of the wrong type is ignored",
       [&](const fs::path& h) {
         // A number where a string belongs does not fail the lookup; the default below the program
         // folder applies.
         WriteFile(data(h) / "Stompforge/settings.json", R"({"pedalsFolder":3})");
       },
       nullptr, [&](const fs::path& h) { return data(h) / "Stompforge/Pedals"; }},
      {"a relative pedalsFolder stays relative",
       [&](const fs::path& h) {
         // The path is joined neither to the program folder nor to the home.
         WriteFile(data(h) / "Stompforge/settings.json", R"({"pedalsFolder":"My Pedals"})");
       },
       nullptr, [](const fs::path&) { return fs::path("My Pedals"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new home for each row keeps the files of one row from deciding the next.
    TempFolder home;
    testsupport::UseHome(home.path());
    c.make(home.path());
    // A nullptr in the table became an empty std::function, which tests false; calling it would
    // throw.
    if (c.program) {
      EXPECT_EQ(PedalRepository::ProgramFolder(), c.program(home.path()));
    }
    if (c.pedals) {
      EXPECT_EQ(PedalRepository::PedalsFolder(), c.pedals(home.path()));
    }
  }
}

// Covers the fallback twice: first without the variable, then with a relative value in it. A
// relative data home counts as none, so both give .local/share below the home.
TEST(PedalProgramFolder, DefaultsToHomeWhenNoDataHomeIsSet) {
  TempFolder home;
  testsupport::UseHome(home.path(), /*withXdgDataHome=*/false);
  EXPECT_EQ(PedalRepository::DefaultProgramFolder(), home / ".local/share/Stompforge");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(PedalRepository::DefaultProgramFolder(), home / ".local/share/Stompforge");
}

// Two entries exist by name but cannot be used as expected. Neither may throw, and neither may
// hide the legacy folder, which is the one usable place left.
TEST(PedalProgramFolder, CountsAPathWhoseStatusFailsAsAbsent) {
  TempFolder home;
  testsupport::UseHome(home.path());
  const fs::path data = home / ".local/share";
  // This also makes the data folder that the link in the next line is created in.
  fs::create_directories(data / "Tonevault");
  fs::create_symlink("Stompforge", data / "Stompforge");         // a link loop: status fails
  fs::create_directories(data / "Tonevault/programfolder.txt");  // a folder, not a file
  fs::path program;
  // The assignment sits inside the macro so that one call gives both the proof that nothing is
  // thrown and the value checked below.
  EXPECT_NO_THROW(program = PedalRepository::ProgramFolder());
  EXPECT_EQ(program, data / "Tonevault");
  PedalRepository repo;
  EXPECT_NO_THROW(repo.Reload());
}

// Gives a test a home whose default pedals folder exists and is empty. GoogleTest builds a new
// fixture object for each test, so tests cannot see each other's pedals.
class PedalListFixture : public ::testing::Test {
 protected:
  // The home is switched before a test body runs, so a repository made there finds its folders
  // below this home.
  void SetUp() override {
    testsupport::UseHome(home.path());
    pedals = home / ".local/share/Stompforge/Pedals";
    fs::create_directories(pedals);
  }
  // Takes a path relative to the pedals folder, so "Pedals/Inner" makes a nested pedal. An empty
  // config text means that no config.json is written, whereas Config("") writes one with an empty
  // name; the listing treats the two differently.
  void Pedal(const std::string& folder, const std::string& config) {
    fs::create_directories(pedals / folder);
    if (!config.empty()) WriteFile(pedals / folder / "config.json", config);
  }
  TempFolder home;
  fs::path pedals;
};

// Of all the entries made here three are kept. The template names are skipped in three spellings,
// "unnamed" because its config gives an empty name, and the rest because no readable folder stands
// behind them. ".hidden" has a config without a name and so goes by its folder name.
TEST_F(PedalListFixture, ListsPedalFoldersAndSkipsTemplatesAndFiles) {
  Pedal("Template", "");
  Pedal("TEMPLATE", "");
  Pedal("template", "");
  Pedal(".hidden", R"({"id":""})");
  Pedal("unnamed", Config(""));
  Pedal("fuzz", R"({"name":"Fuzz Face","id":"f1"})");
  WriteFile(pedals / "notes.txt", "not a pedal");
  TempFolder elsewhere;
  fs::create_directories(elsewhere / "Linked");
  WriteFile(elsewhere / "Linked/config.json", R"({"name":"Linked","id":"L"})");
  fs::create_directory_symlink(elsewhere / "Linked", pedals / "link");
  // The target does not exist, so there is no folder behind this link.
  fs::create_directory_symlink(home / "missing", pedals / "dangling");
  // An entry whose status cannot be read is no pedal; it does not fail the whole list.
  fs::create_symlink("loop", pedals / "loop");

  PedalRepository repo;
  repo.Reload();
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{".hidden", "Fuzz Face", "Linked"}));
  // A linked pedal keeps the path of the link inside the pedals folder, not that of its target
  // elsewhere.
  EXPECT_EQ(repo.Pedals()[2].folder, pedals / "link");
  // The result is an index into the sorted list, where "Linked" comes third.
  EXPECT_EQ(repo.FindPedalIndexById("L"), 2);
  EXPECT_EQ(repo.FindPedalIndexById("f1"), 1);
  // Ids are compared with their case, unlike the names in the sorting; -1 means not found.
  EXPECT_EQ(repo.FindPedalIndexById("F1"), -1);
  EXPECT_EQ(repo.Pedals()[0].id, "");
  EXPECT_EQ(repo.FindPedalIndexById(""), -1);  // even though a pedal has the empty id
}

TEST_F(PedalListFixture, StagingFoldersAreNeverListedInEitherPass) {
  for (const char* prefix :
       {".stompforge-creating-", ".stompforge-deleting-", ".stompforge-importing-", ".importing-",
        ".stompforge-saving-"}) {
    SCOPED_TRACE(prefix);
    // Clears what the previous prefix left behind. Pedal() creates the pedals folder again with
    // its parents.
    fs::remove_all(pedals);
    // Alone in the folder, a staged pedal would otherwise be listed (first pass)...
    Pedal(std::string(prefix) + "Ab12Cd", Config("Staged"));
    PedalRepository repo;
    repo.Reload();
    EXPECT_TRUE(repo.Pedals().empty());
    // ...and so would one in the "Pedals" folder inside it (second pass).
    Pedal("Pedals", Config(""));
    // The empty name given to "Pedals" drops it from the first pass. With nothing kept there, the
    // list is built from its subfolders, where the staged folder has to be skipped again.
    Pedal(std::string("Pedals/") + prefix + "Ab12Cd", Config("Staged inside"));
    // A real pedal beside the staged one shows that the second pass did run; an empty list alone
    // would not.
    Pedal("Pedals/real", Config("Real"));
    repo.Reload();
    EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"Real"}));
  }
  // Only those prefixes: other hidden folders stay pedals.
  fs::remove_all(pedals);
  // This name shares the start ".stompforge-" with most of the prefixes but continues differently,
  // so a match on that start alone would wrongly hide it.
  Pedal(".stompforge-other", Config("Hidden"));
  PedalRepository repo;
  repo.Reload();
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"Hidden"}));
}

// A deletion names the folder it moves aside in the record beside it first, and creations and
// imports stage under their process's mark: the pass removes those and what their names say,
// once the deleting holder let go of the lock or the staging process ended.
TEST_F(PedalListFixture, RecoveryFinishesRecordedDeletionsAndStagingOfEndedProcessesOnly) {
  Pedal("gone", Config("Gone"));
  // A second deletion one level down, to check that the pass also looks for a record inside the
  // nested "Pedals" folder.
  Pedal("Pedals/inner gone", Config("Inner gone"));
  Pedal("kept", Config("Kept"));
  TempFolder outside;
  WriteFile(outside / "keep.nam", "x");
  fs::create_directory_symlink(outside.path(), pedals / "gone/link");
  // The name carries the mark of a process that has already ended, which is what tells the pass
  // that the work was abandoned.
  const std::string endedCreation =
      testsupport::NameMadeByEndedProcess(pedalsfolder::kCreatingPrefix);
  const std::string endedImport =
      testsupport::NameMadeByEndedProcess(pedalsfolder::kImportingPrefix);
  const std::string endedDeletion =
      testsupport::NameMadeByEndedProcess(pedalsfolder::kDeletingPrefix);
  // The same prefix, but marked by this test process, which is still running. The pass must take
  // this folder for work in progress.
  const std::string runningCreation = ownermark::NewName(pedalsfolder::kCreatingPrefix);
  Pedal(endedCreation, Config("Being made"));
  // The content lies one level down, so removing the staging folder has to take its subfolders
  // along.
  Pedal(endedImport + "/NAM", Config(""));
  Pedal(runningCreation, Config("Being made here"));
  // An ended owner is not enough for a deletion: this folder is in no record, so the pass has to
  // leave it, although its name has the deleting prefix.
  Pedal(endedDeletion, Config("Not in the record"));

  fs::path aside;
  fs::path innerAside;
  {
    // The deleting program still holds the lock: nothing is touched.
    pedalsfolder::Lock held = pedalsfolder::Lock::Acquire(pedals);
    ASSERT_TRUE(held.IsHeld());
    // The move is made under the lock and returns the new path, or an empty one if nothing was
    // moved. The contents stay intact under that path until a recovery pass removes them.
    aside = pedalsfolder::MoveAsideForDeletion(pedals / "gone");
    // A folder is moved aside within its own parent, so this one gets its record in
    // "Pedals/Pedals", apart from the first.
    innerAside = pedalsfolder::MoveAsideForDeletion(pedals / "Pedals/inner gone");
    ASSERT_FALSE(aside.empty());
    ASSERT_FALSE(innerAside.empty());
    EXPECT_FALSE(fs::exists(pedals / "gone"));
    // The pass cannot get the lock while it is held above, so it returns without removing even the
    // staging folder whose process has ended.
    PedalRepository::RecoverPedalsFolder();
    EXPECT_TRUE(fs::exists(aside / "config.json"));
    EXPECT_TRUE(fs::exists(pedals / endedCreation));
  }
  // The lock went with the end of the block, so this second pass may do its work.
  PedalRepository::RecoverPedalsFolder();
  // Both records have to go along with the folders they name. symlink_status looks at the entry
  // itself, so a leftover link with no target would still count as present.
  for (const fs::path& removed :
       {aside, innerAside, pedals / endedCreation, pedals / endedImport,
        pedals / pedalsfolder::kDeletionRecordName,
        pedals / "Pedals" / pedalsfolder::kDeletionRecordName})
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed))) << removed;
  // Three reasons to stay: the owner still runs, no record names the folder, and an ordinary pedal
  // is none of the pass's business.
  for (const fs::path& kept : {pedals / runningCreation / "config.json",
                               pedals / endedDeletion / "config.json", pedals / "kept/config.json"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(testsupport::ReadFile(outside / "keep.nam"), "x");  // a link is not followed
  // The lock is free again for the next holder.
  EXPECT_TRUE(pedalsfolder::Lock::Acquire(pedals, std::chrono::milliseconds(0)).IsHeld());
}

// A file of someone else's under the record's name is neither read as a record nor replaced.
TEST_F(PedalListFixture, ADeletionRecordThatIsNotTheProgramsIsLeftAlone) {
  // By its name this folder could be a leftover deletion, and the first text below names it. Only
  // the missing record header keeps it from being removed.
  const std::string marked = testsupport::NameMadeByEndedProcess(pedalsfolder::kDeletingPrefix);
  Pedal(marked, Config("Theirs"));
  Pedal("gone", Config("Gone"));
  const fs::path record = pedals / pedalsfolder::kDeletionRecordName;
  // Two foreign files: one that starts with other text and then names the marked folder, and one
  // that is empty. An empty file is not taken for a fresh record either.
  for (const std::string& text : {"my notes\n" + marked + "\n", std::string()}) {
    SCOPED_TRACE(text);
    WriteFile(record, text);
    {
      pedalsfolder::Lock held = pedalsfolder::Lock::Acquire(pedals);
      // The deletion has to be recorded before the move, and the record's name is taken. So the
      // move is refused with an empty path and "gone" stays in place.
      EXPECT_TRUE(pedalsfolder::MoveAsideForDeletion(pedals / "gone").empty());
    }
    PedalRepository::RecoverPedalsFolder();
    EXPECT_TRUE(fs::exists(record));
    // The text is compared whole, so neither an appended line nor a rewritten header would go
    // unnoticed.
    EXPECT_EQ(testsupport::ReadFile(record), text);
    EXPECT_TRUE(fs::exists(pedals / marked / "config.json"));
    EXPECT_TRUE(fs::exists(pedals / "gone/config.json"));
  }
}

// Names compare without regard to case first, and ties fall back to the exact name: "A" comes
// before "a", and both before "b". A name that is the start of another comes first, as "Fuzz"
// before "Fuzz Face".
TEST_F(PedalListFixture, SortsByFoldedNameWithDeterministicTies) {
  Pedal("1", Config("b"));
  Pedal("2", Config("a"));
  Pedal("3", Config("A"));
  Pedal("4", Config("Fuzz Face"));
  Pedal("5", Config("Fuzz"));
  // The capital E with an acute accent starts with the byte 0xC3, above the ASCII letters, so this
  // name sorts after "Z" and not among the names with E.
  Pedal("6", Config("\xC3\x89tude"));
  Pedal("7", Config("Z"));
  // Folder "9" is made before "8", so the order of creation cannot give the expected result. Equal
  // names are ordered by their folder.
  Pedal("9", Config("same"));
  Pedal("8", Config("same"));
  PedalRepository repo;
  repo.Reload();
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"A", "a", "b", "Fuzz", "Fuzz Face", "same",
                                                        "same", "Z", "\xC3\x89tude"}));
  EXPECT_EQ(repo.Pedals()[5].folder.filename(), "8");
  EXPECT_EQ(repo.Pedals()[6].folder.filename(), "9");
}

// Makes 35 pedals from P34 down to P00. The list is cut after sorting, so P30 to P34 fall out,
// although they were created first.
TEST_F(PedalListFixture, KeepsTheFirstThirtyByName) {
  for (int i = 34; i >= 0; --i) {
    char name[16];
    // Two digits make the text order equal to the numeric one; without the padding "P10" would
    // sort before "P2".
    std::snprintf(name, sizeof name, "P%02d", i);
    Pedal(std::string("f") + name, Config(name));
  }
  PedalRepository repo;
  repo.Reload();
  // An ASSERT, since front() and back() below are undefined on an empty list.
  ASSERT_EQ(repo.Pedals().size(), 30u);
  EXPECT_EQ(repo.Pedals().front().name, "P00");
  EXPECT_EQ(repo.Pedals().back().name, "P29");
}

TEST_F(PedalListFixture, FallsBackToANestedPedalsFolderOnlyWhenNothingElseIsKept) {
  // A lone "Pedals" subfolder without config is a pedal of its own.
  Pedal("Pedals", "");
  PedalRepository repo;
  repo.Reload();
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"Pedals"}));

  // With an empty name it is skipped, and its subfolders all count, template included.
  WriteFile(pedals / "Pedals/config.json", Config(""));
  // A template at the top level is still skipped, so the first pass keeps nothing and the list
  // moves on to the subfolders of "Pedals".
  Pedal("template", "");
  Pedal("Pedals/template", "");
  Pedal("Pedals/Inner", Config("Inner"));
  Pedal("Pedals/Blank", Config(""));
  repo.Reload();
  // The second pass is less strict: it keeps the blank name, which sorts first, and the nested
  // "template".
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"", "Inner", "template"}));
}

TEST_F(PedalListFixture, AMissingPedalsFolderGivesAnEmptyList) {
  fs::remove_all(pedals);
  // The repository starts with one pedal, so the empty list shows that Reload() replaced the old
  // content and did not merely leave an empty list alone.
  PedalRepository repo({PedalDefinition{}});
  repo.Reload();
  EXPECT_TRUE(repo.Pedals().empty());
}

TEST_F(PedalListFixture, UsesTheChosenPedalsFolder) {
  TempFolder other;
  fs::create_directories(other / "Mine");
  // Stores the choice in the settings file of the test's home, where the new repository then finds
  // it. "Mine" has no config and is listed under its folder name.
  PedalRepository::SavePedalsFolder(other.path());
  PedalRepository repo;
  repo.Reload();
  EXPECT_EQ(PedalNames(repo), (std::vector<std::string>{"Mine"}));
}

}  // namespace
