// A capture renamed in the editor, with or without a save after it, through the page's
// requests: every knob position plays the capture whose name carries its values.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pedal/PedalRepository.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/support/FileOperationFaults.h"
#include "tests/authoring/AuthoringRig.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using nlohmann::json;

// The values a stem carries after "Drive_" and "Tone_" ("Drive_10_Tone_3" gives 10 and 3).
std::array<int, 2> ValuesOf(const std::string& stem) {
  const size_t tone = stem.find("_Tone_");
  return {std::stoi(stem.substr(6, tone - 6)), std::stoi(stem.substr(tone + 6))};
}

// The knob values that pick `wanted` among the values on disk, which play in ascending order.
float PositionOf(const std::set<int>& values, int wanted) {
  const auto at = values.find(wanted);
  return static_cast<float>(std::distance(values.begin(), at)) /
         static_cast<float>(values.size() - 1);
}

// What the pedal plays at the positions of every capture's own values.
void ExpectEveryCaptureAtItsOwnPosition(AuthoringRig& rig, const std::string& when) {
  const fs::path captures = rig.web.PedalsFolder() / "Drive Box" / "NAM";
  std::set<int> drives;
  std::set<int> tones;
  for (const fs::path& file : StompforgeFileUtils::NamFilePaths(captures)) {
    const auto [drive, tone] = ValuesOf(file.stem().string());
    drives.insert(drive);
    tones.insert(tone);
  }
  const std::lock_guard<std::mutex> lock(rig.engine->repositoryLock);
  for (const fs::path& file : StompforgeFileUtils::NamFilePaths(captures)) {
    const auto [drive, tone] = ValuesOf(file.stem().string());
    std::array<float, 8> knobs{};
    knobs[0] = PositionOf(drives, drive);
    knobs[1] = PositionOf(tones, tone);
    EXPECT_EQ(rig.engine->repository.FindModel(0, knobs).filename(), file.filename()) << when;
  }
}

const json kRows = json::array({{{"key", "Drive_"}, {"name", "Drive"}, {"controlType", "knob"}},
                               {{"key", "Tone_"}, {"name", "Tone"}, {"controlType", "knob"}}});

// "Drive Box" made from six captures and opened in the editor; the list position of `file`.
int OpenDriveBox(AuthoringRig& rig, const std::string& file) {
  for (const char* name : {"Drive_1_Tone_3.nam", "Drive_1_Tone_7.nam", "Drive_5_Tone_3.nam",
                           "Drive_5_Tone_7.nam", "Drive_10_Tone_3.nam", "Drive_10_Tone_7.nam"})
    rig.sourceRoot.Write(fs::path("Drive Box") / name, R"({"version":"0.5.0"})");
  rig.Start();
  const json visual = {{"knobs", json::array({{{"xPercent", 35}, {"yPercent", 46.2}},
                                              {{"xPercent", 65}, {"yPercent", 46.2}}})}};
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask(
      "quickSetupPedal", {{{"name", "Drive Box"},
                           {"namFolder", (rig.sourceRoot / "Drive Box").string()},
                           {"mappingRows", kRows},
                           {"visualState", visual}}})));
  EXPECT_TRUE(rig.Ask("getPedalSetup", {0}).contains("setup"));
  const json files = rig.Ask("getState", {})["quickSetupNamFiles"];
  int at = 0;
  while (at < static_cast<int>(files.size()) && files[static_cast<size_t>(at)] != file) ++at;
  EXPECT_LT(at, static_cast<int>(files.size())) << files;
  return at;
}

void ReloadPedals(AuthoringRig& rig) {
  const std::lock_guard<std::mutex> lock(rig.engine->repositoryLock);
  rig.engine->repository.Reload();
}

TEST(CaptureRenameSave, ARenameAloneKeepsEveryKnobPositionOnTheCaptureNamedForIt) {
  AuthoringRig rig;
  const int at = OpenDriveBox(rig, "Drive_10_Tone_3.nam");
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("renameQuickSetupNamFile", {at, "Drive_9_Tone_3"})));
  // Plays so at once, and after the edit is left without a save.
  ExpectEveryCaptureAtItsOwnPosition(rig, "at once");
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("forgetQuickSetupNamFolder", {})));
  ReloadPedals(rig);
  ExpectEveryCaptureAtItsOwnPosition(rig, "after the edit is left");
  const json config =
      json::parse(testsupport::ReadFile(rig.web.PedalsFolder() / "Drive Box" / "config.json"));
  EXPECT_EQ(config["knobs"][0]["namValues"].get<std::set<std::string>>(),
            std::set<std::string>({"1", "5", "9", "10"}));
  EXPECT_EQ(config["knobs"][1]["namValues"], json({"3", "7"}));
}

// A rename whose records cannot be written leaves the capture its old name: the pedal is
// wholly before or wholly after, whatever file operation fails.
TEST(CaptureRenameSave, AFailedRenameLeavesTheCaptureAndTheKnobsAsTheyWere) {
  size_t operations = 0;
  {
    AuthoringRig rig;
    const int at = OpenDriveBox(rig, "Drive_10_Tone_3.nam");
    testsupport::FileOperationFaults counter;
    ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("renameQuickSetupNamFile", {at, "Drive_9_Tone_3"})));
    for (FileOperationKind kind : testsupport::kFileOperationKinds) operations += counter.Count(kind);
  }
  EXPECT_GE(operations, 4u);  // the capture, the journal, the record in and out
  for (FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      AuthoringRig rig;
      const int at = OpenDriveBox(rig, "Drive_10_Tone_3.nam");
      json answer;
      {
        testsupport::FileOperationFaults fault(kind, n);
        answer = rig.Ask("renameQuickSetupNamFile", {at, "Drive_9_Tone_3"});
        if (!fault.Fired()) break;
      }
      PedalRepository::RecoverPedalsFolder();
      ReloadPedals(rig);
      const fs::path captures = rig.web.PedalsFolder() / "Drive Box" / "NAM";
      const bool renamed = fs::exists(captures / "Drive_9_Tone_3.nam");
      EXPECT_NE(renamed, fs::exists(captures / "Drive_10_Tone_3.nam"));
      EXPECT_EQ(renamed, !answer.contains("error")) << answer.dump();
      ExpectEveryCaptureAtItsOwnPosition(rig, answer.dump());
    }
  }
}

// Fails every write of config.json and every rename back to Drive_10_Tone_3.nam.
class RecordsAndRenameBackFail : public FileOperationGate {
 public:
  RecordsAndRenameBackFail() : previous_(SetFileOperationGate(this)) {}
  ~RecordsAndRenameBackFail() override { SetFileOperationGate(previous_); }
  RecordsAndRenameBackFail(const RecordsAndRenameBackFail&) = delete;
  RecordsAndRenameBackFail& operator=(const RecordsAndRenameBackFail&) = delete;
  bool Allow(FileOperationKind kind, const fs::path& path) override {
    const bool fails =
        (kind == FileOperationKind::kReplaceFile && path.filename() == "config.json") ||
        (kind == FileOperationKind::kRename && path.filename() == "Drive_10_Tone_3.nam");
    failures += fails;
    return !fails;
  }
  size_t failures = 0;

 private:
  FileOperationGate* previous_;
};

// The records cannot be written and the capture cannot get its old name back: the answer says
// both, and the next read of the Pedals folder gives the capture its old name.
TEST(CaptureRenameSave, AFailedRenameBackIsSaidAndTheNextReadUndoesIt) {
  AuthoringRig rig;
  const int at = OpenDriveBox(rig, "Drive_10_Tone_3.nam");
  const fs::path captures = rig.web.PedalsFolder() / "Drive Box" / "NAM";
  json answer;
  {
    RecordsAndRenameBackFail gate;
    answer = rig.Ask("renameQuickSetupNamFile", {at, "Drive_9_Tone_3"});
    EXPECT_GE(gate.failures, 2u);
  }
  EXPECT_EQ(answer, json({{"error",
                           "config.json could not be written. The NAM file could not get its "
                           "old name back either: it is named Drive_9_Tone_3.nam until the "
                           "program next reads the Pedals folder, which gives it its old name."}}));
  EXPECT_TRUE(fs::exists(captures / "Drive_9_Tone_3.nam"));
  PedalRepository::RecoverPedalsFolder();
  ReloadPedals(rig);
  EXPECT_TRUE(fs::exists(captures / "Drive_10_Tone_3.nam"));
  EXPECT_FALSE(fs::exists(captures / "Drive_9_Tone_3.nam"));
  EXPECT_FALSE(fs::exists(captures.parent_path() / ".save-journal"));
  ExpectEveryCaptureAtItsOwnPosition(rig, "after the next read");
}

TEST(CaptureRenameSave, AfterARenameAndASaveEveryKnobPositionPlaysTheCaptureNamedForIt) {
  AuthoringRig rig;
  const fs::path source = rig.sourceRoot / "Drive Box";
  for (const char* file : {"Drive_1_Tone_3.nam", "Drive_1_Tone_7.nam", "Drive_5_Tone_3.nam",
                           "Drive_5_Tone_7.nam", "Drive_10_Tone_3.nam", "Drive_10_Tone_7.nam"})
    rig.sourceRoot.Write(fs::path("Drive Box") / file, R"({"version":"0.5.0"})");
  rig.Start();
  const json rows = json::array({{{"key", "Drive_"}, {"name", "Drive"}, {"controlType", "knob"}},
                                 {{"key", "Tone_"}, {"name", "Tone"}, {"controlType", "knob"}}});
  const json visual = {{"knobs", json::array({{{"xPercent", 35}, {"yPercent", 46.2}},
                                              {{"xPercent", 65}, {"yPercent", 46.2}}})}};
  ASSERT_TRUE(authoringtest::IsWholeState(
      rig.Ask("quickSetupPedal", {{{"name", "Drive Box"}, {"namFolder", source.string()},
                                   {"mappingRows", rows}, {"visualState", visual}}})));
  ExpectEveryCaptureAtItsOwnPosition(rig, "as made");

  // The editor works on the pedal's own captures; a rename changes the values Drive reads.
  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}).contains("setup"));
  const json files = rig.Ask("getState", {})["quickSetupNamFiles"];
  size_t renamed = 0;
  while (renamed < files.size() && files[renamed] != "Drive_1_Tone_3.nam") ++renamed;
  ASSERT_LT(renamed, files.size()) << files;
  ASSERT_TRUE(authoringtest::IsWholeState(
      rig.Ask("renameQuickSetupNamFile", {static_cast<int>(renamed), "Drive_2_Tone_3"})));

  // Saved as the editor saves a pedal whose controls are kept.
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask(
      "updatePedalSetup",
      {{{"slotIndex", 0}, {"remapControls", false}, {"mappingRows", rows}, {"visualState", visual}}})));
  ExpectEveryCaptureAtItsOwnPosition(rig, "after the rename");
  const json config =
      json::parse(testsupport::ReadFile(rig.web.PedalsFolder() / "Drive Box" / "config.json"));
  EXPECT_EQ(config["knobs"][0]["max"], 3);
  EXPECT_EQ(config["knobs"][1]["namValues"], json({"3", "7"}));
}

}  // namespace
