/*
 * Checks how mapping rows for a pedal are proposed from nothing but the names of its capture
 * files. Small sets of empty files are written to a temporary folder; one function then returns
 * the rows as JSON and the other the values found for one key. The rows are either knobs for keys
 * found in the names, a toggle for two capture subfolders, or a single preset row when neither is
 * found. The expected rows are built by two helpers, so a change of the row format has to be made
 * there and in the toggle row as well.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pedal/StompforgeFileUtils.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// The files are empty because only names and subfolders matter. The rows are returned as values,
// so they outlive the temporary folder.
json Rows(const std::vector<std::string>& files) {
  TempFolder tmp;
  for (const std::string& file : files) WriteFile(tmp / file, "");
  return StompforgeFileUtils::DetectQuickSetupMappingRows(tmp.path());
}

// The label is the key without the "_" that separates it from its values.
json KnobRow(const std::string& key, size_t count) {
  // A list of pairs that each start with a string becomes a JSON object. The key "Gain_" and the
  // key "Gain" both give the name "Gain".
  return {{"key", key},
          {"name", key.ends_with('_') ? key.substr(0, key.size() - 1) : key},
          {"count", count},
          {"readOnlyKey", false},
          {"controlType", "knob"}};
}

// The row used when no key and no toggle is found. Its key is fixed and read-only, and the count
// is the number of captures, not of values.
json PresetRow(size_t count) {
  return {{"key", "All files"},
          {"name", "Preset"},
          {"count", count},
          {"readOnlyKey", true},
          {"controlType", "knob"}};
}

TEST(PedalQuickSetup, FindsTheKeysOfEachStem) {
  using Keys = std::vector<std::pair<std::string, size_t>>;  // key and value count
  // A "_" before a number belongs to the key, while a "-" or a "_" before min or max does not. A
  // space or a double separator breaks the match. In "Level_max_min" the word max serves twice, as
  // the value of "Level" and as the key for min. Only ASCII letters make a key, so the accented
  // letter before "Gain" is left out.
  const std::vector<std::pair<std::string, Keys>> cases = {
      {"Gain_5", {{"Gain_", 1}}},
      {"Gain-5", {{"Gain", 1}}},
      {"Gain5", {{"Gain", 1}}},
      {"Gain 5", {}},
      {"Gain__5", {}},
      {"Gain_Min", {{"Gain", 1}}},
      {"Gain-maximum", {{"Gain", 1}}},
      {"Drive-max_Tone_10", {{"Drive", 1}, {"Tone_", 1}}},
      {"Drive5Tone3", {{"Drive", 1}, {"Tone", 1}}},
      {"Gain_2.5", {{"Gain_", 1}}},
      {"05_Gain", {}},
      {"Min_3", {{"Min_", 1}}},
      {"Level_max_min", {{"Level", 1}, {"max", 1}}},
      {"\xC3\xA9Gain-3", {{"Gain", 1}}},
  };
  for (const auto& [stem, keys] : cases) {
    json expected = json::array();
    for (const auto& [key, count] : keys) expected.push_back(KnobRow(key, count));
    // A stem without keys still stands for one capture, so the preset row counts 1.
    if (keys.empty()) expected.push_back(PresetRow(1));
    EXPECT_EQ(Rows({stem + ".nam"}), expected) << stem;
  }
}

TEST(PedalQuickSetup, BuildsRowsFromTheWholeFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    json expected;
  };
  // The two subfolders are taken in byte order, whichever was written first: "Clean" becomes the
  // key and "Dirty" the value for the off position, value0.
  const json toggle = {{"key", "Clean"},       {"name", "Clean / Dirty"}, {"count", 2},
                       {"readOnlyKey", false}, {"controlType", "toggle"}, {"value0", "Dirty"}};
  // A key's count is that of its distinct values: Gain_1, Gain_5 and Sub/Gain_5 give 2. A toggle
  // needs exactly two subfolders with captures, so one or three give none, and a folder with only
  // a text file is not counted.
  const std::vector<Case> cases = {
      {"keys are case-sensitive, in byte order",
       {"gain_5.nam", "Gain_5.nam"},
       json::array({KnobRow("Gain_", 1), KnobRow("gain_", 1)})},
      {"distinct values across subfolders",
       {"Gain_1.nam", "Gain_5.nam", "Sub/Gain_5.nam"},
       json::array({KnobRow("Gain_", 2)})},
      {"values compare as text: 05 and 5 are two",
       {"Gain_05.nam", "Gain_5.nam"},
       json::array({KnobRow("Gain_", 2)})},
      {"two capture subfolders make a toggle row and no preset row",
       {"Dirty/1.nam", "Clean/1.nam", "Clean/2.nam"},
       json::array({toggle})},
      {"the toggle row comes before the key rows",
       {"Dirty/Gain_1.nam", "Clean/Gain_2.nam"},
       json::array({toggle, KnobRow("Gain_", 2)})},
      {"a subfolder without captures does not count",
       {"Dirty/1.nam", "Clean/1.nam", "Empty/readme.txt"},
       json::array({toggle})},
      {"three capture subfolders make no toggle row",
       {"A/1.nam", "B/1.nam", "C/1.nam"},
       json::array({PresetRow(3)})},
      {"names without keys give one preset row",
       {"Crunch.nam", "Lead.nam", "notes.txt"},
       json::array({PresetRow(2)})},
      {"no captures: no rows", {"notes.txt"}, json::array()},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.files), c.expected) << c.what;
}

// Compares the dumped text, which also fixes the types: count is a number and readOnlyKey a
// boolean. nlohmann's json keeps object keys sorted, whatever order they were added in.
TEST(PedalQuickSetup, WritesRowKeysInSortedOrder) {
  EXPECT_EQ(
      Rows({"Gain_1.nam"}).dump(),
      R"([{"controlType":"knob","count":1,"key":"Gain_","name":"Gain","readOnlyKey":false}])");
}

TEST(PedalQuickSetup, GivesNoRowsForAMissingFolderOrAFile) {
  TempFolder tmp;
  // A valid capture name, passed below as if it were the folder: the result must be an empty
  // array, not a row and not an exception.
  WriteFile(tmp / "Gain_1.nam", "");
  EXPECT_EQ(StompforgeFileUtils::DetectQuickSetupMappingRows(tmp / "missing"), json::array());
  EXPECT_EQ(StompforgeFileUtils::DetectQuickSetupMappingRows(tmp / "Gain_1.nam"), json::array());
  EXPECT_EQ(StompforgeFileUtils::DetectQuickSetupMappingRows(fs::path()), json::array());
}

TEST(PedalQuickSetup, ListsTheValuesOfAKey) {
  using Values = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string key;
    Values expected;
  };
  // The key has to start the name or follow something other than a letter, so "PreGain_3" gives no
  // value, nor does the space in "Gain 9". Values are sorted as text, hence "10" before "5", and
  // min and max come back as "Min" and "Max" whatever the file's case.
  const std::vector<Case> cases = {
      {"any case, one separator, byte order",
       {"Gain_5.nam", "Gain-7.nam", "gain10.nam", "Gain_Max.nam", "Gain 9.nam", "PreGain_3.nam"},
       "gain",
       {"10", "5", "7", "Max"}},
      {"a key with its underscore", {"Gain_5.nam", "Gain-7.nam"}, "Gain_", {"5"}},
      {"every occurrence counts",
       {"Gain_1_Gain_2.nam", "Sub/Gain_min.nam"},
       "Gain",
       {"1", "2", "Min"}},
      {"an empty key matches at every position", {"a12.nam"}, "", {"2"}},
      {"no capture carries the key", {"Tone_5.nam"}, "Gain", {}},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    for (const std::string& file : c.files) WriteFile(tmp / file, "");
    EXPECT_EQ(StompforgeFileUtils::QuickSetupValuesForKey(tmp.path(), c.key), c.expected) << c.what;
  }
  EXPECT_TRUE(StompforgeFileUtils::QuickSetupValuesForKey("/nonexistent/folder", "Gain").empty());
}

}  // namespace
