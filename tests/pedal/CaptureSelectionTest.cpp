/*
 * Checks which capture FindModel picks for a pedal's knob values. The tests build a pedal folder
 * on disk, describe its knobs through small builder functions, and compare the returned path,
 * taken relative to NAM, with the expected one. The choice runs in stages: a folder toggle picks
 * the folder to list, a file selector may then name a file outright, and otherwise the listed
 * names are scored against the wanted knob positions. The lowest score wins, and byte order of the
 * names breaks a tie. Later tests send odd numbers, escaping paths, links and unreadable entries
 * through the same call.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pedal/PedalRepository.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;

namespace {

using Values = std::array<float, 8>;
// A NaN fails each ordering comparison, so a plain range check lets it pass. The cases expect it
// to count as position 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Serves as a knob value and as a range end. With both ends infinite, a knob at 0.5 gives -inf +
// 0.5 * inf, which is NaN, and the wanted number becomes 0.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order of values is not the order of positions: {"Max", "5", "Min"} acts as Min, 5, Max, so
// 1.0 wants Max. Spellings of min and max collapse first. {"MAX", "min", "3", "Min", "max"} leaves
// three entries, and 0.25 * 2 = 0.5 rounds up to position 1, the 3; with all five kept, 0.25 * 4 =
// 1 would land on a Min.
PedalKnob Listed(int slot, const std::string& key, std::vector<std::string> values) {
  PedalKnob k;
  k.dawParameter = slot;
  k.namKey = key;
  k.namValues = std::move(values);
  return k;
}

// Wants the number min + value * (max - min), rounded, and scores a name by its distance from
// that. For 0..10 at 0.25 this is 2.5, so 3: Bass_10 costs 7 while Bass_2 and Bass_4 cost 1 each,
// and Bass_2 wins by byte order.
PedalKnob Numeric(int slot, const std::string& key, float min, float max) {
  PedalKnob k;
  k.dawParameter = slot;
  k.namKey = key;
  k.min = min;
  k.max = max;
  return k;
}

// Here the order of values does count: with {"Dark", "Bright"} a knob at 0 wants Dark, although
// Bright comes first in byte order.
PedalKnob ListedToggle(int slot, const std::string& key, std::vector<std::string> values) {
  PedalKnob k = Listed(slot, key, std::move(values));
  k.isToggle = true;
  return k;
}

// The two keys are looked for anywhere in the name, so Darkness counts as Dark. key0 is tested
// first: a name with both words stands for position 0. A name with neither costs more than one
// with the wrong word, which is why Amp_Bright beats Amp even when Dark is wanted.
PedalKnob ToggleKeys(int slot, const std::string& key, const std::string& key0,
                     const std::string& key1) {
  PedalKnob k;
  k.dawParameter = slot;
  k.namKey = key;
  k.isToggle = true;
  k.toggleKey0 = key0;
  k.toggleKey1 = key1;
  return k;
}

// Has no namKey, since it decides which folder below NAM is listed rather than how names score.
// Values under 0.5 take folder0, 0.5 and above take folder1, and an empty text means NAM itself.
PedalKnob FolderToggle(int slot, const std::string& folder0, const std::string& folder1) {
  PedalKnob k;
  k.dawParameter = slot;
  k.isToggle = true;
  k.toggleFolder0 = folder0;
  k.toggleFolder1 = folder1;
  return k;
}

// The value picks one of the files by position: 0.5 of three is position 1, the second. The paths
// are relative to NAM even when a folder toggle has moved the listing elsewhere.
PedalKnob FileSelector(int slot, std::vector<std::string> files) {
  PedalKnob k;
  k.dawParameter = slot;
  k.isFileSelector = true;
  k.namValues = std::move(files);
  return k;
}

// Keeps a key and a range, so the flag alone sets it apart from a Numeric knob.
PedalKnob Virtual(int slot) {
  PedalKnob k = Numeric(slot, "Level", 0, 10);
  k.isVirtual = true;
  return k;
}

// A pedal at root/"pedal" whose "NAM" folder holds empty files: their contents are never
// read when choosing. "$ROOT" in knob texts stands for the fixture's root folder.
struct Case {
  const char* what;
  std::vector<std::string> files;  // relative to NAM ("../../x.nam" lies outside the pedal)
  std::vector<PedalKnob> knobs;
  // Indexed by a knob's dawParameter, not by its place in knobs. Slots left out of the braces are
  // 0, so {0.5f} sets slot 0 and leaves slots 1 to 7 at 0.
  Values values;
  std::string expected;  // relative to NAM; "" when no capture is chosen
  // Changes the order a Listed knob's numbers take. For 7, 9, 12, 1, 3, 5 at 0.6 the position is
  // 0.6 * 5 = 3: clock order has 1 there, ascending order (1, 3, 5, 7, 9, 12) has 7.
  bool clockScan = false;
};

// The search is pinned to position 0, so a "$ROOT" later in the text is left as it is, and an
// empty text stays empty. "$ROOT/Other" becomes the root's path followed by "/Other", the first 5
// characters being dropped.
std::string Rooted(const std::string& text, const fs::path& root) {
  return text.rfind("$ROOT", 0) == 0 ? root.string() + text.substr(5) : text;
}

// Builds the case's pedal below root, asks for its capture and returns that relative to NAM. It
// also checks two rules that hold for each capture chosen: the path is in normal form and lies
// below the capture folder.
std::string Choose(const Case& c, const fs::path& root) {
  PedalDefinition pedal;
  pedal.folder = root / "pedal";
  pedal.clockScan = c.clockScan;
  pedal.knobs = c.knobs;
  // The placeholders are replaced in the pedal's copy of the knobs, because the case itself is
  // const and the root is known only once its TempFolder exists.
  for (PedalKnob& k : pedal.knobs) {
    k.toggleFolder0 = Rooted(k.toggleFolder0, root);
    k.toggleFolder1 = Rooted(k.toggleFolder1, root);
    for (std::string& v : k.namValues) v = Rooted(v, root);
  }
  // These writes are also what creates the pedal and NAM folders, so a case without files runs
  // with neither in place.
  for (const std::string& file : c.files) testsupport::WriteFile(pedal.folder / "NAM" / file, "");

  const PedalRepository repository({pedal});
  const fs::path chosen = repository.FindModel(0, c.values);
  // Leaves before the checks below, which an empty path would fail although it is a valid answer.
  if (chosen.empty()) return "";
  EXPECT_EQ(chosen, chosen.lexically_normal()) << c.what;
  // A comparison of path text alone. It gives a path starting with ".." for a file outside the
  // folder, and an empty one when no relative path exists, for instance between an absolute and a
  // relative path.
  const fs::path below = chosen.lexically_relative(CaptureFolder(pedal));
  // The test for empty has to come first: an empty path has no first element to read.
  EXPECT_FALSE(below.empty() || *below.begin() == "..") << c.what << ": " << chosen;
  return below.generic_string();
}

// In byte order, which is the order used to settle equal scores.
const std::vector<std::string> kGainTone = {"Gain_1_Tone_Min.nam", "Gain_3_Tone_5.nam",
                                            "Gain_3_Tone_Min.nam", "Gain_5_Tone_Max.nam"};
const std::vector<std::string> kOneToFive = {"1", "2", "3", "4", "5"};
const std::vector<std::string> kGainFiles = {"Gain_1.nam", "Gain_2.nam", "Gain_3.nam", "Gain_4.nam",
                                             "Gain_5.nam"};

// In the first case Gain wants 3 and Tone wants Max, so the four names cost 2+2, 0+1, 0+2 and 2+0,
// and the second wins with 1. Positions round half up: 0.375 * 4 = 1.5 gives position 2, the entry
// 3, and 0.125 * 4 = 0.5 gives position 1, the entry 2. Both fractions are exact in binary, so the
// half is really met; rounding to even would turn the second into position 0.
TEST(PedalCaptureSelection, ChoosesByTheExamplesOfTheTable) {
  // The spelling cases set an oddly spelled name with the wanted value beside a plain one that is
  // off. "Drive 3" would cost 0 if read as 3, yet Drive_5 wins at a cost of 2, so carrying no
  // value must cost more than that. A listed knob compares the whole run after the key, so 10dB is
  // not 10; a numeric knob stops after the digits and reads 10.
  const std::vector<Case> cases = {
      {"two listed knobs: scores 4, 1, 2, 2",
       kGainTone,
       {Listed(0, "Gain", kOneToFive), Listed(1, "Tone", {"Max", "5", "Min"})},
       {0.5f, 1.0f},
       "Gain_3_Tone_5.nam"},
      {"equal scores: the first in byte order",
       {"Gain_4.nam", "Gain_2.nam"},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_2.nam"},
      {"0.375 of five values rounds 1.5 up",
       kGainFiles,
       {Listed(0, "Gain", kOneToFive)},
       {0.375f},
       "Gain_3.nam"},
      {"0.125 of five values rounds 0.5 up",
       kGainFiles,
       {Listed(0, "Gain", kOneToFive)},
       {0.125f},
       "Gain_2.nam"},
      {"upper case sorts before lower case", {"b.nam", "B.nam", "a.nam"}, {}, {}, "B.nam"},
      {"files of other extensions and folders are not captures",
       {"Gain_3.txt", "Gain_3.nam.bak", "Gain_1.NAM", "old.nam/Gain_3.nam"},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_1.NAM"},
      {"captures in subfolders are not listed",
       {"Sub/Gain_3.nam", "Gain_5.nam"},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_5.nam"},
      {"Drive3 carries 3",
       {"Drive3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "Drive3.nam"},
      {"Drive-3 carries 3",
       {"Drive-3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "Drive-3.nam"},
      {"DRIVE_3 carries 3",
       {"DRIVE_3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "DRIVE_3.nam"},
      {"Drive 3 carries nothing",
       {"Drive 3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "Drive_5.nam"},
      {"Drive__3 carries nothing",
       {"Drive__3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "Drive_5.nam"},
      {"OverDrive_3 carries nothing",
       {"OverDrive_3.nam", "Drive_5.nam"},
       {Numeric(0, "Drive", 0, 10)},
       {0.3f},
       "Drive_5.nam"},
      {"a rejected occurrence is passed for a later one",
       {"Tone_4.nam", "Tone_A_Tone_5.nam"},
       {Listed(0, "Tone", kOneToFive)},
       {1.0f},
       "Tone_A_Tone_5.nam"},
      {"a listed token runs over letters: 10dB matches no 10",
       {"Gain_10dB.nam", "Gain_20.nam"},
       {Listed(0, "Gain", {"10", "20"})},
       {0.0f},
       "Gain_20.nam"},
      {"a numeric knob reads 10 from 10dB",
       {"Gain_10dB.nam", "Gain_20.nam"},
       {Numeric(0, "Gain", 0, 20)},
       {0.5f},
       "Gain_10dB.nam"},
      {"values 01 02 03 are listed as 1 2 3",
       {"Gain_02.nam", "Gain_2.nam"},
       {Listed(0, "Gain", {"01", "02", "03"})},
       {0.5f},
       "Gain_2.nam"},
      {"Gain_Max carries Max",
       {"Gain_1.nam", "Gain_Max.nam"},
       {Listed(0, "Gain", {"1", "Max"})},
       {1.0f},
       "Gain_Max.nam"},
      {"Gain_Maximum matches no entry",
       {"Gain_1.nam", "Gain_Maximum.nam"},
       {Listed(0, "Gain", {"1", "Max"})},
       {1.0f},
       "Gain_1.nam"},
      {"min and max spellings give one Min and one Max",
       {"Gain_Min.nam", "Gain_3.nam"},
       {Listed(0, "Gain", {"MAX", "min", "3", "Min", "max"})},
       {0.25f},
       "Gain_3.nam"},
      {"a listed toggle matches words: 0 wants the first",
       {"Voice_Bright.nam", "Voice_Dark.nam"},
       {ListedToggle(0, "Voice", {"Dark", "Bright"})},
       {0.0f},
       "Voice_Dark.nam"},
      {"a listed toggle matches words: 1 wants the second",
       {"Voice_Bright.nam", "Voice_Dark.nam"},
       {ListedToggle(0, "Voice", {"Dark", "Bright"})},
       {1.0f},
       "Voice_Bright.nam"},
      {"numeric 0.25 of 0..10 wants 3: scores 7, 1, 1",
       {"Bass_10.nam", "Bass_2.nam", "Bass_4.nam"},
       {Numeric(0, "Bass", 0, 10)},
       {0.25f},
       "Bass_2.nam"},
      {"numeric values keep leading zeros: Bass-07 is 7",
       {"Bass-07.nam", "Bass_6.nam"},
       {Numeric(0, "Bass", 0, 10)},
       {0.7f},
       "Bass-07.nam"},
      {"toggle keys: Darkness holds Dark",
       {"Amp.nam", "Amp_Bright.nam", "Amp_Darkness.nam"},
       {ToggleKeys(0, "Amp", "Bright", "Dark")},
       {0.7f},
       "Amp_Darkness.nam"},
      {"toggle keys: a name with both words counts as the first",
       {"Amp_Bright_Dark.nam", "Amp_Dark_2.nam"},
       {ToggleKeys(0, "Amp", "Bright", "Dark")},
       {0.7f},
       "Amp_Dark_2.nam"},
      {"toggle keys: a name with neither word costs the miss",
       {"Amp.nam", "Amp_Bright.nam"},
       {ToggleKeys(0, "Amp", "Bright", "Dark")},
       {0.7f},
       "Amp_Bright.nam"},
      {"clock order: 0.6 wants 1",
       {"Hour_1.nam", "Hour_7.nam", "Hour_12.nam"},
       {Listed(0, "Hour", {"7", "9", "12", "1", "3", "5"})},
       {0.6f},
       "Hour_1.nam",
       true},
      {"plain order: 0.6 wants 7",
       {"Hour_1.nam", "Hour_7.nam", "Hour_12.nam"},
       {Listed(0, "Hour", {"7", "9", "12", "1", "3", "5"})},
       {0.6f},
       "Hour_7.nam",
       false},
      {"an empty entry matches a name without the key",
       {"Gain_1.nam", "Plain.nam"},
       {Listed(0, "Gain", {"1", ""})},
       {1.0f},
       "Plain.nam"},
      {"knobs read their own parameter slot",
       kGainTone,
       {Listed(7, "Gain", kOneToFive), Listed(3, "Tone", {"Max", "5", "Min"})},
       {0, 0, 0, 1.0f, 0, 0, 0, 1.0f},
       "Gain_5_Tone_Max.nam"},
      {"folder toggle at 0.49 lists Clean",
       {"Clean/Gain_1.nam", "Dirty/Gain_1.nam", "Gain_1.nam"},
       {FolderToggle(1, "Clean", "Dirty"), Listed(0, "Gain", kOneToFive)},
       {0, 0.49f},
       "Clean/Gain_1.nam"},
      {"folder toggle at 0.5 lists Dirty",
       {"Clean/Gain_1.nam", "Dirty/Gain_1.nam", "Gain_1.nam"},
       {FolderToggle(1, "Clean", "Dirty"), Listed(0, "Gain", kOneToFive)},
       {0, 0.5f},
       "Dirty/Gain_1.nam"},
      {"folder toggle with an empty folder lists NAM itself",
       {"Dirty/Gain_1.nam", "Gain_1.nam"},
       {FolderToggle(1, "", "Dirty")},
       {0, 0.2f},
       "Gain_1.nam"},
      {"folder toggle naming a missing folder chooses nothing, selectors included",
       {"A.nam"},
       {FolderToggle(0, "Gone", "Gone"), FileSelector(1, {"A.nam"})},
       {},
       ""},
      {"file selector returns its file without scoring",
       {"A.nam", "B.nam", "C.nam"},
       {FileSelector(0, {"A.nam", "B.nam", "C.nam"}), Listed(1, "A", kOneToFive)},
       {0.5f},
       "B.nam"},
      {"file selectors join onto the capture folder, not the toggled one",
       {"Clean/A.nam", "B.nam"},
       {FolderToggle(1, "Clean", "Dirty"), FileSelector(0, {"B.nam"})},
       {0, 0},
       "B.nam"},
      {"a missing selector file leaves the choice to scoring",
       {"Gain_1.nam", "Gain_3.nam"},
       {FileSelector(0, {"A.nam", "B.nam", "C.nam"}), Listed(1, "Gain", kOneToFive)},
       {0.5f, 0.5f},
       "Gain_3.nam"},
      {"no captures: selectors are not consulted",
       {"Sub/B.nam"},
       {FileSelector(0, {"Sub/B.nam"})},
       {},
       ""},
      {"no knobs: the first capture", {"Zed.nam", "Alpha.nam"}, {}, {}, "Alpha.nam"},
      {"only virtual knobs: the first capture",
       {"Zed.nam", "Alpha.nam"},
       {Virtual(0), Virtual(1)},
       {},
       "Alpha.nam"},
      {"an empty NAM folder: nothing", {}, {Listed(0, "Gain", kOneToFive)}, {}, ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so files of one case cannot be listed in the next.
    TempFolder root;
    EXPECT_EQ(Choose(c, root.path()), c.expected) << c.what;
  }
}

// A bad selector and a bad toggle folder end differently: the selector is passed over and scoring
// decides, while the toggle folder leaves nothing to choose. An absolute selector is refused by
// its form, even when it names a file in NAM. "Sub/../X.nam" is accepted although no Sub exists,
// so the path is normalised before the file is looked up.
TEST(PedalCaptureSelection, NeverLeavesTheNamFolderNorFailsOnHostileInput) {
  // Forty digits exceed what a 64-bit integer holds, so reading them has to stop at a limit
  // instead of wrapping round.
  const std::string forty(40, '9');
  // The zero-byte selector is built with its length, 12, as a plain literal would end at the zero
  // and name the existing X.nam. The range -3e38..3e38 has finite ends, but its width of 6e38 is
  // infinite as a float. In the last case -1 is not raised to 0 for a numeric knob: that would
  // want 0 and choose Bass_2, whereas both scores are too large and Bass_10 wins as the first
  // name.
  const std::vector<Case> cases = {
      {"a selector climbing out of NAM is passed over",
       {"Gain_1.nam", "../../x.nam"},
       {FileSelector(0, {"../../x.nam"})},
       {},
       "Gain_1.nam"},
      {"a selector that climbs back in is accepted",
       {"Gain_1.nam", "X.nam"},
       {FileSelector(0, {"Sub/../X.nam"})},
       {},
       "X.nam"},
      {"an absolute selector is passed over",
       {"Gain_1.nam", "../../x.nam"},
       {FileSelector(0, {"$ROOT/x.nam"})},
       {},
       "Gain_1.nam"},
      {"an absolute selector naming a file in NAM is passed over too",
       {"Gain_1.nam", "X.nam"},
       {FileSelector(0, {"$ROOT/pedal/NAM/X.nam"})},
       {},
       "Gain_1.nam"},
      {"a selector that is not a capture is passed over",
       {"Gain_1.nam", "notes.txt"},
       {FileSelector(0, {"notes.txt"})},
       {},
       "Gain_1.nam"},
      {"a selector with a zero byte is passed over",
       {"Gain_1.nam", "X.nam"},
       {FileSelector(0, {std::string("X.nam\0/y.nam", 12)})},
       {},
       "Gain_1.nam"},
      {"a toggle folder climbing out of NAM chooses nothing",
       {"Gain_1.nam", "../Other/Gain_1.nam"},
       {FolderToggle(0, "../Other", "../Other")},
       {},
       ""},
      {"an absolute toggle folder chooses nothing",
       {"Gain_1.nam", "../../Other/Gain_1.nam"},
       {FolderToggle(0, "$ROOT/Other", "$ROOT/Other")},
       {},
       ""},
      {"a 40-digit value saturates and loses to a near one",
       {"Bass_" + forty + ".nam", "Bass_9.nam"},
       {Numeric(0, "Bass", 0, 10)},
       {0.3f},
       "Bass_9.nam"},
      {"a huge range saturates the wanted value",
       {"Bass_" + forty + ".nam", "Bass_9.nam"},
       {Numeric(0, "Bass", 0, 1e30f)},
       {1.0f},
       "Bass_" + forty + ".nam"},
      {"a range of infinite width saturates",
       {"Bass_2.nam", "Bass_" + forty + ".nam"},
       {Numeric(0, "Bass", -3e38f, 3e38f)},
       {1.0f},
       "Bass_" + forty + ".nam"},
      {"minus infinity plus infinity is NaN: wants 0",
       {"Bass_2.nam", "Bass_0.nam"},
       {Numeric(0, "Bass", -kInf, kInf)},
       {0.5f},
       "Bass_0.nam"},
      {"NaN knob values count as 0",
       kGainFiles,
       {Listed(0, "Gain", kOneToFive)},
       {kNaN},
       "Gain_1.nam"},
      {"an infinite knob value takes the last position",
       kGainFiles,
       {Listed(0, "Gain", kOneToFive)},
       {kInf},
       "Gain_5.nam"},
      {"a negative knob value takes the first position",
       kGainFiles,
       {Listed(0, "Gain", kOneToFive)},
       {-3.0f},
       "Gain_1.nam"},
      {"toggle keys at minus infinity",
       {"Amp_Dark.nam", "Amp_Bright.nam"},
       {ToggleKeys(0, "Amp", "Bright", "Dark")},
       {-kInf},
       "Amp_Bright.nam"},
      {"a folder toggle at NaN takes position 0",
       {"Clean/A.nam", "Dirty/A.nam"},
       {FolderToggle(0, "Clean", "Dirty")},
       {kNaN},
       "Clean/A.nam"},
      {"scores beyond 32 bits never become the best: the first capture",
       {"Bass_2.nam", "Bass_10.nam"},
       {Numeric(0, "Bass", 0, 1e30f)},
       {-1.0f},
       "Bass_10.nam"},
  };
  for (const Case& c : cases) {
    TempFolder root;
    EXPECT_EQ(Choose(c, root.path()), c.expected) << c.what;
  }
}

// A pedal without knobs gets its first capture, so index 0 shows that there is something to find.
// The empty answers for -1 and 1 then come from the index alone.
TEST(PedalCaptureSelection, GivesNothingForAnIndexOutOfRange) {
  TempFolder root;
  PedalDefinition pedal;
  pedal.folder = root / "pedal";
  testsupport::WriteFile(pedal.folder / "NAM/A.nam", "");
  const PedalRepository repository({pedal});
  EXPECT_EQ(repository.FindModel(0, {}), CaptureFolder(pedal) / "A.nam");
  EXPECT_TRUE(repository.FindModel(-1, {}).empty());
  EXPECT_TRUE(repository.FindModel(1, {}).empty());
}

// A pedal at root/"pedal" built from files and links below root; the capture chosen,
// relative to NAM, or "" for none.
struct LinkCase {
  const char* what;
  std::vector<std::string> files;                          // relative to root
  // A relative target starts from the folder holding the link: "../../outside" at pedal/NAM/sub
  // leads to outside below root.
  std::vector<std::pair<std::string, std::string>> links;  // link relative to root, its target
  std::vector<PedalKnob> knobs;
  Values values;
  std::string expected;
};

// What counts is where a link ends, not how it is written. Links that end inside NAM's real
// location are followed, even when NAM or the pedal folder is a link too; the rest are treated as
// if the entry were absent, or, for a toggle folder, end the choice.
TEST(PedalCaptureSelection, FollowsLinksOnlyWhileTheyStayInsideTheNamFolder) {
  // NAM itself holds just Gain_1. Where the knob wants 3, following a link to outside would make
  // Gain_3 win with a score of 0, so a leak shows in the result.
  const std::vector<std::string> gainOneInside = {"outside/Gain_3.nam", "outside/evil.nam",
                                                  "pedal/NAM/Gain_1.nam"};
  // In the dangling case both links carry 3 and Dangling sorts before Linked, so listing the
  // dangling one would make it win the tie.
  const std::vector<LinkCase> cases = {
      {"a toggle folder linked out of NAM chooses nothing",
       gainOneInside,
       {{"pedal/NAM/sub", "../../outside"}},
       {FolderToggle(0, "sub", "sub")},
       {},
       ""},
      {"a toggle folder linked out of NAM by an absolute link chooses nothing",
       gainOneInside,
       {{"pedal/NAM/sub", "$ROOT/outside"}},
       {FolderToggle(0, "", "sub")},
       {1.0f},
       ""},
      {"a file selector through a folder linked out of NAM is passed over",
       gainOneInside,
       {{"pedal/NAM/sub", "../../outside"}},
       {FileSelector(0, {"sub/evil.nam"})},
       {},
       "Gain_1.nam"},
      {"a file selector naming a link out of NAM is passed over",
       gainOneInside,
       {{"pedal/NAM/evil.nam", "../../outside/evil.nam"}},
       {FileSelector(0, {"evil.nam"})},
       {},
       "Gain_1.nam"},
      {"a capture linked out of NAM is not listed",
       gainOneInside,
       {{"pedal/NAM/Gain_3.nam", "../../outside/Gain_3.nam"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_1.nam"},
      {"a capture linked into the pedal folder but out of NAM is not listed",
       {"pedal/Gain_3.nam", "pedal/NAM/Gain_1.nam"},
       {{"pedal/NAM/Gain_3.nam", "../Gain_3.nam"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_1.nam"},
      {"with only captures linked out of NAM nothing is chosen",
       {"outside/Gain_3.nam"},
       {{"pedal/NAM/Gain_3.nam", "$ROOT/outside/Gain_3.nam"}},
       {},
       {},
       ""},
      {"a toggle folder linked inside NAM is followed",
       {"pedal/NAM/Store/Clean/A.nam"},
       {{"pedal/NAM/Clean", "Store/Clean"}},
       {FolderToggle(0, "Clean", "Dirty")},
       {},
       "Clean/A.nam"},
      {"a file selector through a folder linked inside NAM is followed",
       {"pedal/NAM/Store/X.nam", "pedal/NAM/Gain_1.nam"},
       {{"pedal/NAM/sel", "Store"}},
       {FileSelector(0, {"sel/X.nam"})},
       {},
       "sel/X.nam"},
      {"a capture linked inside NAM keeps its own name; a dangling one is not listed",
       {"pedal/NAM/Store/Gain_3.nam", "pedal/NAM/Gain_1.nam"},
       {{"pedal/NAM/Linked_Gain_3.nam", "Store/Gain_3.nam"},
        {"pedal/NAM/Dangling_Gain_3.nam", "Store/missing.nam"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Linked_Gain_3.nam"},
      {"a NAM folder that is itself a link is followed",
       {"captures/Gain_1.nam", "captures/Gain_3.nam"},
       {{"pedal/NAM", "../captures"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_3.nam"},
      {"a linked NAM folder's captures still may not lead out of it",
       {"captures/Gain_1.nam", "pedal/Gain_3.nam"},
       {{"pedal/NAM", "../captures"}, {"captures/Gain_3.nam", "../pedal/Gain_3.nam"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_1.nam"},
      {"a pedal folder that is a link is followed",
       {"real/NAM/Gain_1.nam", "real/NAM/Gain_3.nam"},
       {{"pedal", "real"}},
       {Listed(0, "Gain", kOneToFive)},
       {0.5f},
       "Gain_3.nam"},
  };
  for (const LinkCase& c : cases) {
    TempFolder root;
    // Files come before links, since some of them stand in folders that are later reached through
    // a link.
    for (const std::string& file : c.files) testsupport::WriteFile(root / file, "");
    for (const auto& [link, target] : c.links) {
      // The link's folder may not exist yet: when NAM is itself a link, no file has created pedal.
      fs::create_directories((root / link).parent_path());
      // The target need not exist for the link to be made, which the dangling case relies on. Only
      // targets have "$ROOT" replaced in this test; knob texts go in as written.
      fs::create_symlink(Rooted(target, root.path()), root / link);
    }
    PedalDefinition pedal;
    pedal.folder = root / "pedal";
    pedal.knobs = c.knobs;
    const fs::path chosen = PedalRepository({pedal}).FindModel(0, c.values);
    // Must stay a comparison of text. fs::relative would resolve the links and turn Clean/A.nam
    // into Store/Clean/A.nam, hiding that the chosen path keeps the link's own name.
    const std::string below =
        chosen.empty() ? "" : chosen.lexically_relative(CaptureFolder(pedal)).generic_string();
    EXPECT_EQ(below, c.expected) << c.what << ": " << chosen;
  }
}

// An entry that is absent and one whose status cannot be read are different things. The first is
// skipped and the choice goes on; the second gives an empty path, even with a good Gain_1 beside
// it.
TEST(PedalCaptureSelection, AFileSystemErrorGivesNothingInsteadOfThrowing) {
  TempFolder root;
  PedalDefinition pedal;
  pedal.folder = root / "pedal";
  testsupport::WriteFile(pedal.folder / "NAM/Gain_1.nam", "");
  // The link names itself, so resolving it fails with an error rather than with "not found", as a
  // dangling link would.
  fs::create_symlink("Loop_2.nam", pedal.folder / "NAM/Loop_2.nam");
  pedal.knobs = {Listed(0, "Gain", kOneToFive)};
  const PedalRepository repository({pedal});
  // Declared outside the macro so that the result is still in scope for the check after it.
  fs::path chosen;
  EXPECT_NO_THROW(chosen = repository.FindModel(0, {0.5f}));
  EXPECT_TRUE(chosen.empty()) << chosen;

  // The same for a file selector whose status cannot be read (below NAM, so not listed).
  fs::remove(pedal.folder / "NAM/Loop_2.nam");
  // One folder down, the looping link is met through the selector and not while NAM is listed.
  fs::create_directories(pedal.folder / "NAM/Sub");
  fs::create_symlink("Sel.nam", pedal.folder / "NAM/Sub/Sel.nam");
  pedal.knobs = {FileSelector(0, {"Sub/Sel.nam"})};
  EXPECT_EQ(PedalRepository({pedal}).FindModel(0, {}), fs::path());
  // A selector file that is merely missing is no error, so the choice falls back to the listed
  // captures.
  pedal.knobs = {FileSelector(0, {"Sub/Missing.nam"})};
  EXPECT_EQ(PedalRepository({pedal}).FindModel(0, {}), CaptureFolder(pedal) / "Gain_1.nam");
}

// The result is brought into normal form but not made absolute: "./pedal/" comes back as
// "pedal/NAM/Gain_3.nam".
TEST(PedalCaptureSelection, WorksWithARelativePedalFolder) {
  TempFolder root;
  testsupport::WriteFile(root / "pedal/NAM/Gain_3.nam", "");
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked and before the temporary folder goes away.
  const fs::path previous = fs::current_path();
  fs::current_path(root.path());
  PedalDefinition pedal;
  pedal.folder = "./pedal/";
  pedal.knobs = {Listed(0, "Gain", kOneToFive)};
  const fs::path chosen = PedalRepository({pedal}).FindModel(0, {0.5f});
  fs::current_path(previous);
  // Paths compare element by element without touching the disk, so a leading "." left in the
  // result would fail here.
  EXPECT_EQ(chosen, fs::path("pedal/NAM/Gain_3.nam"));
}

}  // namespace
