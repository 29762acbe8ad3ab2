// Importing a pedal folder as the page asks for it: what lands in the Pedals folder, which
// folder is taken as the pedal, the order of the refusals, the import folder's names, and that
// a failure at any file operation leaves everything as it was and the source untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/OwnerMark.h"
#include "pedal/PedalsFolderLock.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/support/EndedProcessName.h"
#include "tests/support/FileOperationFaults.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using testsupport::FileOperationFaults;
using testsupport::ReadFile;
using testsupport::SnapshotTree;
using testsupport::TreeSnapshot;
using testsupport::WriteFile;

// A pedal folder as users export them: config.json, a geometry image and one capture.
void WritePedalFolder(const fs::path& folder, const json& config,
                      const char* image = "background.png") {
  WriteFile(folder / "config.json", config.dump());
  if (image) WriteFile(folder / image, std::string("picture of ") + folder.filename().string());
  WriteFile(folder / "NAM/Drive_1.nam", "{}");
}

json Import(AuthoringRig& rig, const fs::path& chosen) {
  rig.web.services.choices.push_back(chosen);
  return rig.Ask("importPedalFolder", {});
}

json Error(const std::string& message) {
  return {{"error", message}};
}

// An export that takes every writing step: an id the list has, a website export of version
// 1 and no thumbnail; besides, the leftovers of a save and of file writes cut short (of this
// process too: the writer's process means nothing in a copy), a user's file named as earlier
// versions named such leftovers, and a link.
fs::path WriteBusyExport(const AuthoringRig& rig, const std::string& name = "Mid: Fuzz?") {
  const fs::path folder = rig.sourceRoot / "export";
  WritePedalFolder(folder, {{"name", name},
                            {"id", "id-a"},
                            {"manufacturer", "Maker"},
                            {"knobs", {{{"label", "Gain"}, {"key", "Drive"}, {"max", 4}}}},
                            {"texts", {{{"text", "Maker"}}, {{"text", "gain"}}}}});
  WriteFile(folder / "pedal-rohling.png", "enclosure");
  WriteFile(folder / "quicksetup.json", R"({"source":"website-demo","finish":"matte"})");
  WriteFile(folder / "NAM/Clean/Drive_2.nam", "{}");
  WriteFile(folder / "NAM/tone3000.json", R"({"id":"7"})");
  WriteFile(folder / ".save-journal", "committed");
  WriteFile(folder / ".save-new/config.json", "{}");
  WriteFile(folder / ".save-backup/thumb.png", "old");
  WriteFile(folder / ".NAM-source-change/Drive_9.nam", "{}");
  WriteFile(folder / ".NAM-source-backup/Drive_8.nam", "{}");
  WriteFile(folder / testsupport::NameMadeByEndedProcess(".stompforge-tmp-"), "partial");
  WriteFile(folder / NewTemporaryFileName(), "partial");
  WriteFile(folder / "NAM/Clean" / NewTemporaryFileName(), "partial");
  WriteFile(folder / "quicksetup.json.tmp-1-12", "the user's");
  WriteFile(rig.sourceRoot / "private.txt", "not for the copy");
  fs::create_symlink(rig.sourceRoot / "private.txt", folder / "notes.txt");
  return folder;
}

std::vector<std::string> ImportFolders(const fs::path& pedals) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(pedals))
    if (entry.path().filename().string().starts_with(pedalsfolder::kImportingPrefix))
      found.push_back(entry.path().filename().string());
  return found;
}

TEST(PedalImport, CopiesThePedalUnderItsFolderNameAndMakesItActive) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("z", "Zeta");
  Stompforge& engine = rig.Start();
  const fs::path source = WriteBusyExport(rig);
  const TreeSnapshot sourceBefore = SnapshotTree(rig.sourceRoot.path());
  const uint64_t reloads = engine.reloadRequests.load();

  EXPECT_TRUE(authoringtest::IsWholeState(Import(rig, source)));
  EXPECT_EQ(rig.web.services.chooserStarts,
            (std::vector<fs::path>{rig.web.PedalsFolder().parent_path()}));
  const World after = rig.Look();
  EXPECT_EQ(after.names, (std::vector<std::string>{"Alpha", "Mid: Fuzz?", "Zeta"}));
  EXPECT_EQ(after.activePedalIndex, 1);
  EXPECT_GT(after.reloadRequests, reloads);
  EXPECT_EQ(SnapshotTree(rig.sourceRoot.path()), sourceBefore);
  EXPECT_TRUE(ImportFolders(rig.web.PedalsFolder()).empty());

  // The copy holds the pedal's files, not the save leftovers or the link; config.json and
  // quicksetup.json were rewritten, and thumb.png is the geometry image.
  const fs::path pedal = rig.web.PedalsFolder() / "Mid_ Fuzz_";
  TreeSnapshot expected = SnapshotTree(source);
  std::erase_if(expected, [](const auto& entry) {
    return entry.first.starts_with(".save-") || entry.first.starts_with(".NAM-source-") ||
           IsTemporaryFileName(fs::path(entry.first).filename().native()) ||
           entry.first == "notes.txt";
  });
  expected["thumb.png"] = "file picture of export";
  TreeSnapshot copied = SnapshotTree(pedal);
  EXPECT_EQ(copied.erase("config.json") + copied.erase("quicksetup.json"), 2u);
  expected.erase("config.json");
  expected.erase("quicksetup.json");
  EXPECT_EQ(copied, expected);

  const json config = json::parse(ReadFile(pedal / "config.json"));
  const std::string id = config.at("id");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE(id, "id-a");
  EXPECT_EQ(config.at("manufacturer"), "Maker");
  const json record = json::parse(ReadFile(pedal / "quicksetup.json"));
  EXPECT_EQ(record.at("websiteExportVersion"), 3);
  EXPECT_EQ(record.at("finish"), "matte");
  std::lock_guard<std::mutex> lock(engine.repositoryLock);
  EXPECT_EQ(engine.repository.Pedals()[1].id, id);
}

TEST(PedalImport, KeepsAnIdNewToTheListAndGivesOneWhereThereIsNone) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.Start();
  const struct {
    const char* name;
    json id;  // null: no "id" at all
    bool isKept;
  } cases[] = {
      {"Fresh", "id-fresh", true},
      {"Clash", "id-a", false},
      {"Empty", "", false},
      {"Absent", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json config = {{"name", c.name}, {"maker", "x"}};
    if (!c.id.is_null()) config["id"] = c.id;
    const fs::path source = rig.sourceRoot / c.name;
    WritePedalFolder(source, config);
    WriteFile(source / "thumb.png", "own thumbnail");
    ASSERT_TRUE(authoringtest::IsWholeState(Import(rig, source)));
    const fs::path pedal = rig.web.PedalsFolder() / c.name;
    EXPECT_EQ(ReadFile(pedal / "thumb.png"), "own thumbnail");
    if (c.isKept) {
      EXPECT_EQ(ReadFile(pedal / "config.json"), ReadFile(source / "config.json"));
      continue;
    }
    json written = json::parse(ReadFile(pedal / "config.json"));
    EXPECT_EQ(written.at("id").get<std::string>().size(), 36u);
    written.erase("id");
    config.erase("id");
    EXPECT_EQ(written, config);
  }
}

TEST(PedalImport, TakesTheChosenFolderOrItsOnlyPedalSubfolder) {
  AuthoringRig rig;
  rig.Start();
  // A pedal folder with pedal subfolders of its own is imported itself.
  WritePedalFolder(rig.sourceRoot / "outer", {{"name", "Outer"}});
  WritePedalFolder(rig.sourceRoot / "outer/inner", {{"name", "Inner"}});
  WritePedalFolder(rig.sourceRoot / "outer/other", {{"name", "Other"}});
  // A plain folder with one pedal subfolder among other folders gives that subfolder.
  WritePedalFolder(rig.sourceRoot / "download/Pedal", {{"name", "A/B: Fuzz."}},
                   "pedal-rohling.png");
  WriteFile(rig.sourceRoot / "download/readme/notes.txt", "x");
  WriteFile(rig.sourceRoot / "download/config.json.txt", "x");
  // A name of dots and blanks.
  WritePedalFolder(rig.sourceRoot / "dots", {{"name", ". . "}});

  for (const char* chosen : {"outer", "download", "dots"})
    ASSERT_TRUE(authoringtest::IsWholeState(Import(rig, rig.sourceRoot / chosen))) << chosen;
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{". . ", "A/B: Fuzz.", "Outer"}));
  const fs::path pedals = rig.web.PedalsFolder();
  EXPECT_TRUE(fs::is_regular_file(pedals / "Outer/inner/config.json"));
  EXPECT_EQ(ReadFile(pedals / "A_B_ Fuzz/thumb.png"), "picture of Pedal");
  EXPECT_TRUE(fs::is_regular_file(pedals / "Stompforge/NAM/Drive_1.nam"));
  EXPECT_EQ(rig.engine->activePedalIndex.load(), 0);
}

TEST(PedalImport, RefusesInTheOrderOfItsChecksAndChangesNothing) {
  AuthoringRig rig;
  const fs::path pedals = rig.web.PedalsFolder();
  const fs::path program = pedals.parent_path();
  const fs::path from = rig.sourceRoot.path();
  WritePedalFolder(pedals / "fuzz", {{"name", "Fuzz"}});
  WriteFile(pedals / "A_B/notes.txt", "someone's folder, listed by its name");
  WritePedalFolder(pedals / "group/deep", {{"name", "Deep"}});
  // A pedal lying in the Pedals folder itself, and one in the program folder around it.
  WriteFile(pedals / "config.json", R"({"name":"Loose"})");
  WriteFile(pedals / "background.png", "x");
  WriteFile(pedals / "NAM/Drive_1.nam", "{}");
  WritePedalFolder(program, {{"name", "Around"}});

  WriteFile(from / "file.txt", "not a folder");
  WritePedalFolder(from / "two/a", {{"name", "A"}});
  WritePedalFolder(from / "two/b", {{"name", "B"}});
  fs::create_directories(from / "empty/plain");
  WritePedalFolder(from / "no-name", {{"id", "x"}});
  WritePedalFolder(from / "bad-json", {{"name", "Bad"}});
  WriteFile(from / "bad-json/config.json", R"({"name":)");
  WritePedalFolder(from / "name-number", {{"name", 5}});
  WritePedalFolder(from / "no-image", {{"name", "Plain"}}, nullptr);
  WritePedalFolder(from / "no-nam", {{"name", "Silent"}});
  fs::remove_all(from / "no-nam/NAM");
  WritePedalFolder(from / "nam-file", {{"name", "Silent"}});
  fs::remove_all(from / "nam-file/NAM");
  WriteFile(from / "nam-file/NAM", "not a folder");
  WritePedalFolder(from / "no-captures", {{"name", "Silent"}});
  fs::rename(from / "no-captures/NAM/Drive_1.nam", from / "no-captures/NAM/Drive_1.txt");
  WritePedalFolder(from / "same-name", {{"name", "FUZZ"}});
  WritePedalFolder(from / "template", {{"name", "Template."}});
  WritePedalFolder(from / "importing", {{"name", ".importing-x"}});
  WritePedalFolder(from / "deleting", {{"name", ".stompforge-deleting-x"}});
  WritePedalFolder(from / "nul", {{"name", std::string("Fu\0zz", 5)}});
  WritePedalFolder(from / "same-folder", {{"name", "A:B"}});
  fs::create_symlink(pedals / "group/deep", from / "link-inside");
  fs::create_symlink(pedals / "fuzz", from / "link-listed");
  WritePedalFolder(from / "linked-captures", {{"name", "Linked"}});
  fs::rename(from / "linked-captures/NAM/Drive_1.nam", from / "Drive_1.nam");
  fs::create_symlink(from / "Drive_1.nam", from / "linked-captures/NAM/Drive_1.nam");
  WritePedalFolder(from / "linked-image", {{"name", "Pictureless"}});
  fs::rename(from / "linked-image/background.png", from / "background.png");
  fs::create_symlink(from / "background.png", from / "linked-image/background.png");
  WritePedalFolder(from / "thumb-folder", {{"name", "Thumb Folder"}});
  WriteFile(from / "thumb-folder/thumb.png/notes.txt", "not a picture");
  WritePedalFolder(from / "id-number", {{"name", "Numbered"}, {"id", 5}});
  WritePedalFolder(from / "source-number", {{"name", "Sourced"}});
  WriteFile(from / "source-number/quicksetup.json", R"({"source":3})");
  WritePedalFolder(from / "label-number",
                   {{"name", "Labelled"}, {"knobs", {{{"label", 5}}}}, {"texts", json::array()}});
  WriteFile(from / "label-number/quicksetup.json", R"({"source":"website-demo"})");
  rig.Start();

  const std::string none =
      "Choose a pedal folder containing config.json, or a folder containing exactly one pedal.";
  const std::string inside = "This pedal is already inside the configured Pedals directory.";
  const struct {
    fs::path chosen;
    std::string error;
  } cases[] = {
      {from / "missing", "Please choose an extracted pedal folder."},
      {from / "file.txt", "Please choose an extracted pedal folder."},
      {from / "two", none},
      {from / "empty", none},
      {from / "no-name", "The selected config.json has no pedal name."},
      {from / "bad-json", "The selected config.json has no pedal name."},
      {from / "name-number", "The selected config.json has no pedal name."},
      {from / "no-image", "The selected folder is missing background.png or pedal-rohling.png."},
      {from / "no-nam", "The selected folder does not contain any NAM models in its NAM folder."},
      {from / "nam-file", "The selected folder does not contain any NAM models in its NAM folder."},
      {from / "no-captures",
       "The selected folder does not contain any NAM models in its NAM folder."},
      {from / "same-name", "A pedal with this name already exists."},
      {pedals / "fuzz", "A pedal with this name already exists."},
      {from / "link-listed", "A pedal with this name already exists."},
      {from / "template", "This pedal name cannot be used."},
      {from / "importing", "This pedal name cannot be used."},
      {from / "deleting", "This pedal name cannot be used."},
      {from / "nul", "This pedal name cannot be used."},
      {pedals / "group/deep", inside},
      {from / "link-inside", inside},
      {pedals, inside},
      {from / "same-folder", "A pedal folder with this name already exists."},
      // The copy refuses a destination inside its source.
      {program, "The pedal files could not be copied."},
      // Links are not copied: what the checks saw through them is missing from the copy.
      {from / "linked-captures", "The copied pedal folder is incomplete."},
      {from / "linked-image",
       "The selected folder's background.png or pedal-rohling.png is a link, and an import "
       "copies no links: put the picture itself in the folder."},
      {from / "thumb-folder",
       "The selected folder's thumb.png is a folder or another entry that is no picture file: "
       "remove or rename it."},
      // A key of the wrong type in the copied files.
      {from / "id-number", authoringtest::kGenericError},
      {from / "source-number", authoringtest::kGenericError},
      {from / "label-number", authoringtest::kGenericError},
  };
  const World before = rig.Look();
  const TreeSnapshot sourceBefore = SnapshotTree(from);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.string());
    EXPECT_EQ(Import(rig, c.chosen), Error(c.error));
    EXPECT_EQ(rig.Look(), before);
    EXPECT_EQ(SnapshotTree(from), sourceBefore);
  }
}

TEST(PedalImport, TheLimitOfThirtyPedalsComesBeforeAnyCopy) {
  AuthoringRig rig;
  for (int i = 0; i < 30; ++i) rig.WritePedal("p" + std::to_string(i), "P" + std::to_string(i));
  WritePedalFolder(rig.sourceRoot / "new", {{"name", "New"}});
  rig.Start();
  const World before = rig.Look();
  EXPECT_EQ(Import(rig, rig.sourceRoot / "new"),
            Error("The maximum number of pedals has been reached."));
  EXPECT_EQ(rig.Look(), before);
}

// Records the folders asked for; someone else makes the first free one just before.
class ImportFolderRace : public FileOperationGate {
 public:
  ImportFolderRace() : previous_(SetFileOperationGate(this)) {}
  ~ImportFolderRace() override { SetFileOperationGate(previous_); }
  bool Allow(FileOperationKind kind, const fs::path& path) override {
    if (kind != FileOperationKind::kMakeFolder) return true;
    if (!hasRaced && !fs::exists(path)) {
      WriteFile(path / "theirs.txt", "someone else's");
      hasRaced = true;
    }
    asked.push_back(path.filename().string());
    return true;
  }
  std::vector<std::string> asked;
  bool hasRaced = false;

 private:
  FileOperationGate* previous_;
};

TEST(PedalImport, MovesPastImportFoldersItDidNotMakeAndLeavesThemAlone) {
  AuthoringRig rig;
  const fs::path pedals = rig.web.PedalsFolder();
  // Earlier versions' import folders: never listed, never reused, never removed.
  WriteFile(pedals / ".importing-Echo/config.json", R"({"name":"Half an echo"})");
  fs::create_directories(pedals / ".importing-Echo-2");
  WritePedalFolder(rig.sourceRoot / "echo", {{"name", "Echo"}});
  rig.Start();
  EXPECT_TRUE(rig.Look().names.empty());
  std::vector<std::string> asked;
  {
    ImportFolderRace race;
    ASSERT_TRUE(authoringtest::IsWholeState(Import(rig, rig.sourceRoot / "echo")));
    asked = race.asked;
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2], "NAM");
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(ownermark::IsMarkedName(asked[i], pedalsfolder::kImportingPrefix)) << asked[i];
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Echo"}));
  EXPECT_EQ(ReadFile(pedals / ".importing-Echo/config.json"), R"({"name":"Half an echo"})");
  EXPECT_TRUE(fs::is_empty(pedals / ".importing-Echo-2"));
  EXPECT_EQ(SnapshotTree(pedals / asked[0]), (TreeSnapshot{{"theirs.txt", "file someone else's"}}));
  EXPECT_FALSE(fs::exists(pedals / asked[1]));
}

// Makes the destination just before the import folder is moved there.
class DestinationRace : public FileOperationGate {
 public:
  DestinationRace() : previous_(SetFileOperationGate(this)) {}
  ~DestinationRace() override { SetFileOperationGate(previous_); }
  bool Allow(FileOperationKind kind, const fs::path& path) override {
    if (kind == FileOperationKind::kRename) WriteFile(path / "theirs.txt", "someone else's");
    return true;
  }

 private:
  FileOperationGate* previous_;
};

TEST(PedalImport, NeverReplacesAFolderThatAppearedMeanwhile) {
  AuthoringRig rig;
  WritePedalFolder(rig.sourceRoot / "racer", {{"name", "Racer"}});
  Stompforge& engine = rig.Start();
  const uint64_t reloads = engine.reloadRequests.load();
  {
    DestinationRace race;
    EXPECT_EQ(Import(rig, rig.sourceRoot / "racer"),
              Error("The imported pedal could not be added to the Pedals directory."));
  }
  EXPECT_EQ(SnapshotTree(rig.web.PedalsFolder()),
            (TreeSnapshot{{".stompforge-lock", "file "},
                          {"Racer", "folder"},
                          {"Racer/theirs.txt", "file someone else's"}}));
  EXPECT_EQ(engine.reloadRequests.load(), reloads);
}

// The message a failure of this operation on this path must give.
// (The first whole-file write is the new id, the next two the normalised files.)
std::string ExpectedMessage(FileOperationKind kind, size_t n, const fs::path& path) {
  if (kind == FileOperationKind::kRename)
    return "The imported pedal could not be added to the Pedals directory.";
  if (path.filename() == "thumb.png") return "A thumbnail fallback could not be created.";
  if (kind == FileOperationKind::kReplaceFile)
    return n == 1 ? "A stable identity could not be added to the imported pedal."
                  : "The website pedal setup could not be normalised.";
  return "The pedal files could not be copied.";
}

TEST(PedalImport, AFailureAtAnyFileOperationLeavesEverythingAsItWas) {
  std::map<FileOperationKind, size_t> counts;
  {
    AuthoringRig counting;
    counting.WritePedal("a", "Alpha", "id-a");
    counting.Start();
    const fs::path source = WriteBusyExport(counting);
    FileOperationFaults counter;
    ASSERT_TRUE(authoringtest::IsWholeState(Import(counting, source)));
    for (FileOperationKind kind : testsupport::kFileOperationKinds)
      counts[kind] = counter.Count(kind);
  }
  EXPECT_EQ(counts[FileOperationKind::kMakeFolder], 3u);   // the import folder, NAM, NAM/Clean
  EXPECT_EQ(counts[FileOperationKind::kCopyFile], 9u);     // 8 files, the thumbnail
  EXPECT_EQ(counts[FileOperationKind::kReplaceFile], 3u);  // the id, both normalised files
  EXPECT_EQ(counts[FileOperationKind::kRename], 1u);
  EXPECT_EQ(counts[FileOperationKind::kRemove], 0u);

  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("z", "Zeta");
  Stompforge& engine = rig.Start();
  const fs::path source = WriteBusyExport(rig);
  const TreeSnapshot sourceBefore = SnapshotTree(rig.sourceRoot.path());
  const World before = rig.Look();
  for (FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1; n <= counts[kind]; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      FileOperationFaults fault(kind, n);
      const json answer = Import(rig, source);
      ASSERT_TRUE(fault.Fired());
      EXPECT_EQ(answer, Error(ExpectedMessage(kind, n, fault.FiredPath()))) << fault.FiredPath();
      EXPECT_EQ(rig.Look(), before);
      EXPECT_EQ(SnapshotTree(rig.sourceRoot.path()), sourceBefore);
    }
  }
  EXPECT_TRUE(authoringtest::IsWholeState(Import(rig, source)));
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Alpha", "Mid: Fuzz?", "Zeta"}));
  EXPECT_EQ(engine.activePedalIndex.load(), 1);
}

TEST(PedalImport, TheRequestAnswersACancelAnErrorOrTheWholeState) {
  AuthoringRig rig;
  WritePedalFolder(rig.sourceRoot / "new", {{"name", "New"}});
  rig.Start();
  const World before = rig.Look();
  // No choice queued: the chooser is cancelled, as it is while another one is open.
  EXPECT_EQ(rig.Ask("importPedalFolder", {}), json({{"cancelled", true}}));
  EXPECT_EQ(Import(rig, rig.sourceRoot / "gone"),
            Error("Please choose an extracted pedal folder."));
  EXPECT_EQ(rig.Look(), before);
  const json state = Import(rig, rig.sourceRoot / "new");
  EXPECT_TRUE(authoringtest::IsWholeState(state));
  EXPECT_FALSE(state.contains("imported"));
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"New"}));
}

}  // namespace
