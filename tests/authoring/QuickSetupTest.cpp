// Quick setup as the page asks for it: the pedal it makes, the controls it derives, the
// order of its refusals, and that a failure at any file operation leaves everything as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "framework/PlatformPaths.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/framework/ImageBytes.h"
#include "tests/support/FileOperationFaults.h"
#include "tests/support/PngHeader.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using testsupport::FileOperationFaults;
using testsupport::ReadFile;

// The build passes in the template's folder, so the expected pictures are read from the template
// itself and a redrawn picture needs no change here.
const fs::path kTemplate = STOMPFORGE_TEMPLATE_DIR;

// Builds a data URL whose decoded bytes are a PNG header for a 4 x 4 picture followed by the tail.
// The tail tells one picture from another once it has become a file, so a test can say which image
// of a request landed where.
std::string PngDataUrl(std::string_view tail, const char* type = "image/png") {
  std::string bytes = testsupport::PngHeader(4, 4);
  bytes += tail;
  return std::string("data:") + type + ";base64," +
         StompforgeFileUtils::Base64Encode(
             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The smallest request that makes a pedal: a name and the rig's download folder. Tests add further
// members to the returned object.
json Request(const AuthoringRig& rig, const std::string& name) {
  return {{"name", name}, {"namFolder", rig.source.string()}};
}

// Takes the folder's name, which can differ from the pedal's: the pedal "Mid: Fuzz." lives in
// "Mid_ Fuzz". Call it after the request is known to have succeeded, as parsing throws when there
// is no JSON to read.
json ConfigOf(const AuthoringRig& rig, const std::string& folder) {
  return json::parse(ReadFile(rig.web.PedalsFolder() / folder / "config.json"));
}

// Sends one request that mixes good members with unusable ones, then checks everything it leads
// to: the two JSON files, the captures, the pictures, the engine's state and the entries of the
// Pedals folder.
TEST(QuickSetup, MakesACompleteActivePedalFromADownloadFolder) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  rig.WritePedal("z", "Zeta");
  Stompforge& engine = rig.Start();
  // Settings and reload count are read after the start, so what the start itself does to them is
  // not taken for the work of quick setup.
  const std::string settings = ReadFile(rig.web.SettingsFile());
  const uint64_t reloads = engine.reloadRequests.load();

  // The colon cannot stay in the folder name and the trailing dot is dropped there, giving "Mid_
  // Fuzz", while config.json keeps the name as typed.
  json request = Request(rig, "Mid: Fuzz.");
  request["manufacturer"] = "Maker";
  // The captures carry Gain 1, 5 and 10. The knob made from this row therefore steps through the
  // whole numbers 0 to 2, and its namValues stand in text order: "1", "10", "5".
  request["mappingRows"] = {{{"key", "Gain"}, {"name", "Drive"}, {"count", 3},
                             {"controlType", "knob"}, {"readOnlyKey", false}}};
  // The 7 is no text and gives no control, so three knobs come out: Drive, Low and Dry/Wet. The
  // label 1 given for dryWet is no text either, so that control keeps its own label.
  request["extraControls"] = {"bass", "dryWet", 7};
  request["extraControlLabels"] = {{"bass", "Low"}, {"dryWet", 1}};
  request["finish"] = "matte";
  // The first knob's place becomes 25% of 1500 less 750, so x is -375, and 10% of 1500, so its
  // size is 150. The second entry is no object and the third control has none, so both take the
  // default layout and the parameter of their position, 2 and 3. Alpha 0.5 gives 127.5 of 255,
  // rounded to 128, the 80 at the front of "802F2F34". The text marked as not visible is left out
  // of the file.
  request["visualState"] = {
      {"knobs", {{{"xPercent", 25}, {"yPercent", 50}, {"sizePercent", 10}, {"dawParameter", 4}},
                 "not an object"}},
      {"texts", {{{"text", "MID"}, {"colour", "#2F2F34"}, {"alpha", 0.5}, {"bold", true}},
                 {{"text", "hidden"}, {"visible", false}},
                 {{"text", "plain"}}}},
      {"thumbnailDataUrl", PngDataUrl("thumb")},
      {"knobStyleDataUrl", "data:image/png,no-marker"}};
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));

  const fs::path folder = rig.web.PedalsFolder() / "Mid_ Fuzz";
  json config = ConfigOf(rig, "Mid_ Fuzz");
  // The id is made by the program, so it is read back and put into the expected text. Only its
  // length is checked, the 36 characters of a UUID written with hyphens.
  const std::string id = config["id"];
  EXPECT_EQ(id.size(), 36u);
  // One golden file, by bytes: member order, indentation, number forms.
  std::string golden = R"({
  "category": "Other",
  "coord_origin": "center",
  "id": "ID",
  "knob_angle": 0.0,
  "knobs": [
    {
      "daw_parameter": 4,
      "default": 0.0,
      "key": "Gain",
      "knob_img": "knob.png",
      "label": "Drive",
      "max": 2,
      "min": 0.0,
      "namValues": [
        "1",
        "10",
        "5"
      ],
      "sz": 150,
      "type": "int",
      "x": -375,
      "y": 0
    },
    {
      "daw_parameter": 2,
      "default": 0.0,
      "knob_img": "knob.png",
      "label": "Low",
      "max": 12.0,
      "min": -12.0,
      "responseCurve": "linear",
      "sz": 204,
      "virtual": true,
      "virtualType": "bass",
      "x": 0,
      "y": -48
    },
    {
      "daw_parameter": 3,
      "default": 1.0,
      "knob_img": "knob.png",
      "label": "Dry/Wet",
      "max": 1.0,
      "min": 0.0,
      "responseCurve": "linear",
      "sz": 204,
      "virtual": true,
      "virtualType": "drywet",
      "x": 225,
      "y": -48
    }
  ],
  "manufacturer": "Maker",
  "name": "Mid: Fuzz.",
  "scan_mode": "sequential",
  "setup_mode": "quick",
  "texts": [
    {
      "bold": true,
      "colour": "802F2F34",
      "font_name": "Kirang Haerang",
      "font_size": 30,
      "italic": false,
      "text": "MID",
      "underline": false,
      "visible": true,
      "x": 0,
      "y": 0
    },
    {
      "bold": false,
      "colour": "ff000000",
      "font_name": "Kirang Haerang",
      "font_size": 30,
      "italic": false,
      "text": "plain",
      "underline": false,
      "visible": true,
      "x": 0,
      "y": 0
    }
  ],
  "tone3000": {
    "creator": "someone",
    "extra": [
      1,
      2
    ],
    "id": "42",
    "title": "Fuzz"
  }
})";
  // The search includes the quotes, so it finds the placeholder value and not part of another
  // word; 4 is the length of ID with both quotes.
  golden.replace(golden.find("\"ID\""), 4, "\"" + id + "\"");
  EXPECT_EQ(ReadFile(folder / "config.json"), golden);

  // The stored record is the request without its visual state, and with the captures' folder
  // changed to the pedal's own copy, so it does not depend on the download staying where it was.
  // Unusable entries such as the 7 are kept as sent. The comparison is of parsed JSON, so member
  // order and spacing do not matter here.
  json record = request;
  record.erase("visualState");
  record["namFolder"] = (folder / "NAM").string();
  EXPECT_EQ(json::parse(ReadFile(folder / "quicksetup.json")), record);

  // The captures with the download's own record, the template's pictures and sprites, and the
  // page's thumbnail; a data URL without the marker falls back to the template.
  for (const char* file : {"Fuzz_Gain_1.nam", "Fuzz_Gain_5.nam", "Fuzz_Gain_10.nam",
                           "tone3000.json"})
    EXPECT_EQ(ReadFile(folder / "NAM" / file), ReadFile(rig.source / file)) << file;
  // File in the pedal, then its source in the template: the three sprites lose the "-1" of their
  // template names on the way.
  const std::map<std::string, std::string> fromTemplate = {
      {"background.png", "background.png"}, {"pedal-rohling.png", "pedal-rohling.png"},
      {"pedal-rohling-addons.png", "pedal-rohling-addons.png"}, {"knob.png", "knob-1.png"},
      {"toggle.png", "toggle-1.png"}, {"led.png", "led-1.png"}};
  for (const auto& [file, templateFile] : fromTemplate)
    EXPECT_EQ(ReadFile(folder / file), ReadFile(kTemplate / templateFile)) << file;
  // The page's picture is stored as decoded, byte for byte, with its tail; it is not drawn or
  // encoded anew.
  EXPECT_EQ(ReadFile(folder / "thumb.png"), testsupport::PngHeader(4, 4) + "thumb");
  // These two files come from images of the request, and this request sent neither.
  EXPECT_FALSE(fs::exists(folder / "pedal-colour.png"));
  EXPECT_FALSE(fs::exists(folder / "custom-picture.png"));

  // Listed, active at its sorted place, a capture reload asked for, no favourite added, and
  // nothing staged left behind.
  const World world = rig.Look();
  EXPECT_EQ(world.names, (std::vector<std::string>{"Alpha", "Mid: Fuzz.", "Zeta"}));
  EXPECT_EQ(world.activePedalIndex, 1);
  // Exactly one reload: a second request for the same pedal would fail here too.
  EXPECT_EQ(world.reloadRequests, reloads + 1);
  EXPECT_EQ(world.settings, settings);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(rig.web.PedalsFolder()))
    entries.push_back(entry.path().filename().string());
  // A directory iterator promises no order. Sorting by bytes puts the dot first, then capitals,
  // then small letters, as the expected list has them.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".stompforge-lock", "Mid_ Fuzz", "a", "z"}));
}

// Each case makes a pedal in the same rig and compares the knobs' labels in order; the members of
// single knobs are looked at after the loop.
TEST(QuickSetup, DerivesControlsFromRowsSwitchesAndToneControlsUpToFive) {
  AuthoringRig rig;
  testsupport::TempFolder captures;
  // Two subfolders for the folder switch, and in the file names two values for each of the keys
  // Gain and Bass.
  captures.Write("Clean/Amp_Gain_1_Bass_2.nam", "{}");
  captures.Write("Dirty/Amp_Gain_5_Bass_3.nam", "{}");
  testsupport::TempFolder empty;
  rig.Start();

  // Both words are subfolders of the captures, so this switch chooses by folder. It has no name of
  // its own and takes its key, "Clean", as label.
  const json folderToggle = {{"key", "Clean"}, {"value0", "Dirty"}, {"controlType", "toggle"}};
  // Neither word is a subfolder, so this switch works by name token. It stays although no capture
  // contains "Lead".
  const json keyToggle = {{"key", "Amp"}, {"value0", "Lead"}, {"name", "Mode"},
                          {"controlType", "toggle"}};
  // A switch without a key is kept for its name alone, unlike a knob row whose key matches
  // nothing.
  const json nameOnlyToggle = {{"key", ""}, {"name", "Boost"}, {"controlType", "toggle"}};
  const json gain = {{"key", "Gain"}, {"controlType", "knob"}};
  const json bass = {{"key", "Bass"}, {"name", "Low"}, {"controlType", "knob"}};
  const json nowhere = {{"key", "Nope"}, {"controlType", "knob"}};
  const json allFiles = {{"key", "ALL FILES"}, {"name", "Sound"}, {"controlType", "knob"}};
  struct Case {
    const char* what;
    fs::path source;
    json rows;
    json extras;
    std::vector<std::string> labels;  // of the knobs, in order
  };
  // In the first case the rows come as Gain, Clean, Bass, Mode, Boost. The three switches move to
  // the front in their own order and the two capture knobs follow, which makes five, so the tone
  // controls "bass" and "tone" find no room. The "Low" at the end is the row for the key Bass, not
  // the tone control.
  const std::vector<Case> cases = {
      {"switches first, then captures, cut to five", captures.path(),
       {gain, folderToggle, bass, keyToggle, nameOnlyToggle}, {"bass", "tone"},
       {"Clean", "Mode", "Boost", "Gain", "Low"}},
      {"a row without values goes, all files in any case stays", captures.path(),
       {nowhere, allFiles}, {"presence"}, {"Sound", "Presence"}},
      {"no usable row: one preset over all captures", captures.path(), {nowhere}, {"volume"},
       {"Preset", "Volume"}},
      {"no captures and no rows: tone controls only", empty.path(), json::array(), {"middle"},
       {"Middle"}},
      {"no captures, no rows, no tone controls: no knob", empty.path(), json::array(),
       json::array(), {}},
  };
  // The pedals all stay in one rig, so each needs its own name. The checks after the loop use
  // these numbers: a case put in front of others shifts them.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Case " + std::to_string(++n);
    json request = {{"name", name}, {"namFolder", c.source.string()}, {"mappingRows", c.rows},
                    {"extraControls", c.extras}};
    ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
    const json knobs = ConfigOf(rig, name)["knobs"];
    std::vector<std::string> labels;
    for (size_t i = 0; i < knobs.size(); ++i) {
      labels.push_back(knobs[i]["label"]);
      // Without a wish in the request the parameters count from 1 in the order of the knobs.
      EXPECT_EQ(knobs[i]["daw_parameter"], i + 1);
    }
    EXPECT_EQ(labels, c.labels);
  }
  const json knobs = ConfigOf(rig, "Case 1")["knobs"];
  // By folder when both values are subfolders, else by name token; a switch has no values.
  EXPECT_EQ(knobs[0]["key"], "");
  EXPECT_EQ(knobs[0]["toggle_folder0"], "Clean");
  EXPECT_EQ(knobs[0]["toggle_folder1"], "Dirty");
  EXPECT_EQ(knobs[1]["toggle_key0"], "Amp");
  EXPECT_EQ(knobs[1]["toggle_key1"], "Lead");
  EXPECT_FALSE(knobs[1].contains("namValues"));
  // Five controls stand in two rows; the second of the top row has its LED above it.
  EXPECT_EQ(knobs[1]["led_x"], 0);
  // The LED shares the switch's x. The layout test below puts the second of five controls at (0,
  // -204), so the LED's centre stands 179 higher.
  EXPECT_EQ(knobs[1]["led_y"], -383);
  EXPECT_EQ(knobs[1]["led_sz"], 80);
  // Gain is fourth, after the three switches. Its values are texts as found in the file names.
  EXPECT_EQ(knobs[3]["namValues"], json({"1", "5"}));
  // A knob over all files has no key: it lists the captures by their path within the chosen
  // folder, subfolder included. Two files make the positions 0 and 1, hence a max of 1.
  const json sound = ConfigOf(rig, "Case 2")["knobs"][0];
  EXPECT_EQ(sound["file_selector"], true);
  EXPECT_EQ(sound["key"], "");
  EXPECT_EQ(sound["max"], 1);
  EXPECT_EQ(sound["namValues"],
            json({"Clean/Amp_Gain_1_Bass_2.nam", "Dirty/Amp_Gain_5_Bass_3.nam"}));
  EXPECT_EQ(ConfigOf(rig, "Case 3")["knobs"][0]["file_selector"], true);
  // The record of a download comes from the tone3000.json in the chosen folder, and this case's
  // folder is empty.
  EXPECT_FALSE(ConfigOf(rig, "Case 4").contains("tone3000"));
}

// A switch made from a key that carries values, with no second word typed, plays the lowest
// of them off and the highest on: the player picks those captures.
TEST(QuickSetup, ASwitchMadeFromAKeyWithValuesPlaysItsLowestAndHighest) {
  // Six captures, one for each pair of three Drive and two Tone values, so that every position of
  // switch and knob has a file of its own to find.
  AuthoringRig rig;
  testsupport::TempFolder captures;
  for (const char* drive : {"1", "5", "10"})
    for (const char* tone : {"3", "7"})
      captures.Write(std::string("Drive_") + drive + "_Tone_" + tone + ".nam", "{}");
  Stompforge& engine = rig.Start();
  // The empty value0 stands for the second word that was not typed.
  const auto row = [](const char* key, const char* type) {
    return json{{"key", key}, {"value0", ""}, {"controlType", type}};
  };
  // Both values are the player's positions from 0 to 1, not capture values: on a knob over 1, 5
  // and 10 the position 0.5 plays 5, and on one over 3 and 7 the position 1.0 plays 7.
  struct Play {
    float switchValue;
    float knobValue;
    const char* capture;
  };
  // The switch's value comes first even where its row is second, because switches are placed ahead
  // of knobs. In the second case the ends must be found by number: 1 and 10. In text order "10"
  // comes before "5", and the switch would end at 5.
  const struct {
    const char* what;
    json rows;
    json values;
    std::vector<Play> plays;
  } cases[] = {
      {"a key of two values", {row("Drive_", "knob"), row("Tone_", "toggle")}, {"3", "7"},
       {{0.0f, 0.5f, "Drive_5_Tone_3.nam"}, {1.0f, 0.5f, "Drive_5_Tone_7.nam"}}},
      {"a key of three values: its ends", {row("Drive_", "toggle"), row("Tone_", "knob")},
       {"1", "10"}, {{0.0f, 1.0f, "Drive_1_Tone_7.nam"}, {1.0f, 0.0f, "Drive_10_Tone_3.nam"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Switch " + std::to_string(++n);
    const json request = {{"name", name}, {"namFolder", captures.path().string()},
                          {"mappingRows", c.rows}};
    ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
    const json knobs = ConfigOf(rig, name)["knobs"];
    ASSERT_EQ(knobs.size(), 2u);
    // With a default value a missing member compares as null and fails the check. Plain indexing
    // of a const object requires the member to exist.
    EXPECT_EQ(knobs[0].value("toggle", json()), true);
    EXPECT_EQ(knobs[0].value("namValues", json()), c.values);
    // Held to the end of the round, since the iterator and the index taken from it are good only
    // while the list of pedals stays as it is.
    const std::lock_guard<std::mutex> lock(engine.repositoryLock);
    const auto& pedals = engine.repository.Pedals();
    const auto it = std::find_if(pedals.begin(), pedals.end(),
                                 [&name](const auto& p) { return p.name == name; });
    ASSERT_NE(it, pedals.end());
    for (const Play& play : c.plays) {
      // The array has room for eight controls; the six that this pedal lacks are zero.
      const std::array<float, 8> values = {play.switchValue, play.knobValue};
      const fs::path chosen =
          engine.repository.FindModel(static_cast<int32_t>(it - pedals.begin()), values);
      EXPECT_EQ(chosen.filename(), play.capture) << play.switchValue;
    }
  }
}

// The template's switch picture holds its two frames side by side in a square: the player
// shows one frame of a pedal made with it.
TEST(QuickSetup, TheTemplateSwitchPictureIsDrawnAsTwoFrames) {
  AuthoringRig rig;
  rig.Start();
  // The request sends no style pictures, so the pedal gets the template's sprites.
  const json request = {{"name", "Sprites"}, {"namFolder", rig.source.string()},
                        {"mappingRows", {{{"key", "Fuzz"}, {"value0", "Clean"},
                                          {"controlType", "toggle"}}}}};
  const json state = rig.Ask("quickSetupPedal", {request});
  ASSERT_TRUE(authoringtest::IsWholeState(state));
  // The rig held no other pedal, so this one is first in the page's state, and its single row
  // makes the single knob.
  const json& knob = state["pedals"][0]["knobs"][0];
  EXPECT_EQ(knob["isToggle"], true);
  EXPECT_EQ(knob["toggleSprite"], true);
  EXPECT_EQ(knob["ledSprite"], true);
}

// Converting a double that does not fit into an integer is undefined in C++, so the values have to
// be limited before the conversion. The numbers here are far outside every range in both
// directions.
TEST(QuickSetup, HugeNumbersSaturateInsteadOfOverflowing) {
  AuthoringRig rig;
  rig.Start();
  json request = Request(rig, "Huge");
  // Without mapping rows the rig's captures give one preset knob, and the tone control is the
  // second, so both entries of the visual state below have a knob to act on.
  request["extraControls"] = {"tone"};
  request["visualState"] = {
      {"knobs", {{{"xPercent", 1e300}, {"sizePercent", -1e300}, {"dawParameter", 1e300}},
                 {{"dawParameter", -1e300}}}},
      {"texts", {{{"fontSizePercent", -1e300}, {"alpha", 1e300}, {"yPercent", -1e300}}}}};
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
  const json config = ConfigOf(rig, "Huge");
  // A place is limited to the range of a 32-bit integer, a size to at least 1, and a parameter to
  // 1 through 8.
  EXPECT_EQ(config["knobs"][0]["x"], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(config["knobs"][0]["sz"], 1);
  EXPECT_EQ(config["knobs"][0]["daw_parameter"], 8);
  EXPECT_EQ(config["knobs"][1]["daw_parameter"], 1);
  EXPECT_EQ(config["texts"][0]["font_size"], 1);
  EXPECT_EQ(config["texts"][0]["y"], std::numeric_limits<int32_t>::min());
  // An alpha above 1 counts as fully opaque, ff, and a text without a colour is black.
  EXPECT_EQ(config["texts"][0]["colour"], "ff000000");
}

// A request without places (as a script sends it) lays the controls out as the page does: up
// to three side by side, more in two rows; a place given for one axis is kept.
TEST(QuickSetup, ControlsWithoutPlacesStandSideBySideAsOnThePage) {
  // The empty folder and the empty rows leave the tone controls as the only knobs, so the number
  // of extras is the number of controls laid out.
  AuthoringRig rig;
  testsupport::TempFolder empty;
  rig.Start();
  // Two controls stand 187.5 to each side of the centre, rounded to 188; three stand 225 apart.
  // Five make a row of three above a row of two. In the last case the first knob gives only its
  // height, 60% of 1275 less 637.5, which is 127.5 and rounds to 128, and keeps x -188; the second
  // gives only x and keeps y -48.
  const struct {
    json extras;
    json visualKnobs;
    std::vector<std::pair<int32_t, int32_t>> places;  // x, y on the canvas, from its centre
  } cases[] = {
      {{"volume"}, json::array(), {{0, -48}}},
      {{"bass", "treble"}, json::array(), {{-188, -48}, {188, -48}}},
      {{"bass", "middle", "treble"}, json::array(), {{-225, -48}, {0, -48}, {225, -48}}},
      {{"bass", "middle", "treble", "presence", "volume"},
       json::array(),
       {{-225, -204}, {0, -204}, {225, -204}, {-188, 89}, {188, 89}}},
      {{"bass", "treble"}, {{{"yPercent", 60.0}}, {{"xPercent", 50.0}}}, {{-188, 128}, {0, -48}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "Layout " + std::to_string(++n);
    SCOPED_TRACE(name);
    json request = {{"name", name}, {"namFolder", empty.path().string()},
                    {"mappingRows", json::array()}, {"extraControls", c.extras}};
    // Cases without places send no visual state at all, as a script would.
    if (!c.visualKnobs.empty()) request["visualState"] = {{"knobs", c.visualKnobs}};
    ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
    const json knobs = ConfigOf(rig, name)["knobs"];
    std::vector<std::pair<int32_t, int32_t>> places;
    for (const json& knob : knobs) places.emplace_back(knob["x"], knob["y"]);
    EXPECT_EQ(places, c.places);
  }
}

// Positions on the 1500 x 1275 canvas, measured from its centre, rounded half away from zero.
// 0.4 x 1275 rounds to 510 and 510 - 637.5 is -127.5; a multiply and subtract fused into one
// operation skips the product's rounding and gives -127.49999999999997, which rounds to -127.
TEST(QuickSetup, PositionsRoundHalfPixelsAwayFromTheCentre) {
  AuthoringRig rig;
  rig.Start();
  const struct {
    double xPercent;
    double yPercent;
    int32_t x;
    int32_t y;
  } rows[] = {
      {25.0, 50.0, -375, 0},
      {50.0, 40.0, 0, -128},
      {50.0, 60.0, 0, 128},
  };
  // Knobs and texts are given the same places, so one table of expected numbers checks both.
  json knobs = json::array();
  json texts = json::array();
  json mappingRows = json::array();
  for (size_t i = 0; i < std::size(rows); ++i) {
    knobs.push_back({{"xPercent", rows[i].xPercent}, {"yPercent", rows[i].yPercent}});
    texts.push_back({{"text", "t"}, {"xPercent", rows[i].xPercent}, {"yPercent", rows[i].yPercent}});
    // Entry i of the visual state belongs to control i, so there must be as many controls as
    // places. Rows may share a key: each of the three still makes a knob.
    mappingRows.push_back({{"key", "Gain"}, {"name", "Drive " + std::to_string(i)},
                           {"controlType", "knob"}});
  }
  json request = Request(rig, "Placed");
  request["mappingRows"] = mappingRows;
  request["visualState"] = {{"knobs", knobs}, {"texts", texts}};
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
  const json config = ConfigOf(rig, "Placed");
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    // at() throws when a knob or text is missing, which fails the test instead of reading past the
    // end of the list.
    for (const json& placed : {config.at("knobs").at(i), config.at("texts").at(i)}) {
      EXPECT_EQ(placed.at("x"), rows[i].x);
      EXPECT_EQ(placed.at("y"), rows[i].y);
    }
  }
}

// Each request has the fault its case names, and some have a second one: the sentence that comes
// back shows which check runs first.
TEST(QuickSetup, RefusesInTheOrderOfItsChecksAndTouchesNothing) {
  AuthoringRig rig;
  rig.WritePedal("fuzz", "Fuzz");
  // A pedal renamed after it was made keeps its folder's first name.
  rig.WritePedal("Drive", "Crunch");
  // This folder has no config.json. It still blocks its name, and the refusal calls the pedal in
  // it by the folder's name.
  testsupport::WriteFile(rig.web.PedalsFolder() / "A_B/notes.txt", "someone's folder");
  rig.sourceRoot.Write("file.txt", "not a folder");
  rig.Start();
  // The parent of the Pedals folder contains the place the pedal is written to, so a copy of it
  // would have to contain itself.
  const fs::path programFolder = rig.web.PedalsFolder().parent_path();
  struct Case {
    const char* what;
    json request;
    const char* error;
  };
  // A request that is good apart from the one member set here.
  const auto with = [&](const std::string& name, const char* key, json value) {
    json request = Request(rig, name);
    request[key] = std::move(value);
    return request;
  };
  // Reserved names are compared without regard to case and after the folder rule: "template. "
  // becomes "template". The text with the NUL needs its length, 5, or it would end at "Fu". An
  // existing pedal blocks both its name, in any case, and its folder: "Drive" is refused because
  // the pedal "Crunch" lives there. Members of the wrong type give the general error. The last
  // case's extra text is 1 MiB by itself, so the record around it takes it over the limit.
  const std::vector<Case> cases = {
      {"no name", Request(rig, ""), "Please enter a pedal name."},
      {"no name before no folder", {{"name", ""}}, "Please enter a pedal name."},
      {"template", Request(rig, "TEMPLATE"), "This pedal name cannot be used."},
      {"template by its folder", Request(rig, "template. "), "This pedal name cannot be used."},
      {"staging prefix", Request(rig, ".stompforge-creating-abc"),
       "This pedal name cannot be used."},
      {"import prefix", Request(rig, ".importing-x"), "This pedal name cannot be used."},
      {"the lock file's name", Request(rig, ".stompforge-lock"), "This pedal name cannot be used."},
      {"NUL", Request(rig, std::string("Fu\0zz", 5)), "This pedal name cannot be used."},
      {"no folder", {{"name", "New"}}, "Please choose a NAM folder first."},
      {"missing folder", with("New", "namFolder", (rig.sourceRoot / "gone").string()),
       "Please choose a NAM folder first."},
      {"a file", with("New", "namFolder", (rig.sourceRoot / "file.txt").string()),
       "Please choose a NAM folder first."},
      {"same name in capitals", Request(rig, "FUZZ"), "A pedal with this name already exists."},
      {"another name, same folder", Request(rig, "A:B"),
       "A pedal folder with this name already exists. It holds the pedal \"A_B\"."},
      {"the folder of a pedal of another name", Request(rig, "Drive"),
       "A pedal folder with this name already exists. It holds the pedal \"Crunch\"."},
      {"captures around the Pedals folder", with("New", "namFolder", programFolder.string()),
       "The NAM files could not be copied."},
      {"number as name", {{"name", 5}, {"namFolder", rig.source.string()}},
       authoringtest::kGenericError},
      {"null folder", {{"name", "New"}, {"namFolder", nullptr}}, authoringtest::kGenericError},
      {"visual state not an object", with("New", "visualState", "x"),
       authoringtest::kGenericError},
      {"rows not an array", with("New", "mappingRows", json::object()),
       authoringtest::kGenericError},
      {"row key not a text", with("New", "mappingRows", {{{"key", 3}}}),
       authoringtest::kGenericError},
      {"slot as text", with("New", "visualState", {{"knobs", {{{"dawParameter", "3"}}}}}),
       authoringtest::kGenericError},
      {"alpha as text", with("New", "visualState", {{"texts", {{{"alpha", "1"}}}}}),
       authoringtest::kGenericError},
      {"image as number", with("New", "visualState", {{"thumbnailDataUrl", 1}}),
       authoringtest::kGenericError},
      {"scan mode as flag", with("New", "scanMode", true), authoringtest::kGenericError},
      {"a setup over 1 MiB", with("New", "extra", std::string(size_t{1} << 20, 'x')),
       "The pedal setup is larger than 1 MiB and cannot be stored."},
  };
  // Taken once for all cases, so even a small change that one refusal leaves behind fails every
  // later comparison.
  const World before = rig.Look();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rig.Ask("quickSetupPedal", {c.request}), json({{"error", c.error}}));
    EXPECT_EQ(rig.Look(), before);
  }
  // A first parameter that is no object counts as missing.
  EXPECT_EQ(rig.Ask("quickSetupPedal", {"Fuzz"}), json({{"__patch", true}}));
  EXPECT_EQ(rig.Look(), before);
}

// A chosen folder is measured before any of it is copied: beyond the bound of files or bytes
// both quick setup and capture replacement refuse with its size and write nothing.
TEST(CaptureFolderBound, AFolderBeyondTheBoundIsRefusedWithItsSize) {
  // The same three folders go to both requests that copy captures, and both must give the same
  // sentence.
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  const fs::path many = rig.sourceRoot / "many";
  // Counting from 0 to 4096 inclusive makes 4097 files, one more than allowed. They are empty, so
  // their size cannot be the reason for the refusal.
  for (int i = 0; i <= 4096; ++i)
    rig.sourceRoot.Write("many/Gain_" + std::to_string(i) + ".nam", "");
  const fs::path large = rig.sourceRoot / "large";
  rig.sourceRoot.Write("large/Gain_1.nam", R"({"version":"0.5.0"})");
  rig.sourceRoot.Write("large/video.mkv", "");
  // 1,100,000,000 bytes appear in the message as 1.1 GB, so its units are decimal. The file is no
  // capture but counts in full.
  fs::resize_file(large / "video.mkv", 1100000000);  // sparse: costs no disk
  // A link to a large file counts as a link unless it names a capture, which the copy takes.
  rig.sourceRoot.Write("linked/Gain_1.nam", R"({"version":"0.5.0"})");
  // The link is named like a capture, so the size of its target counts: the small capture and this
  // link give 1.1 GB in 2 files.
  fs::create_symlink(large / "video.mkv", rig.sourceRoot / "linked/Gain_2.nam");
  fs::create_symlink(large / "video.mkv", rig.sourceRoot / "large-link.mkv");
  rig.Start();
  const std::string lead = "The selected NAM folder is too large to copy into a pedal: it holds ";
  const std::string tail =
      ", and a pedal takes at most 4096 files and folders of 1.0 GB in all. Choose the folder "
      "that holds just the captures.";
  const struct {
    fs::path folder;
    std::string error;
  } cases[] = {
      {many, lead + "more than 4096 files and folders" + tail},
      {large, lead + "1.1 GB in 2 files and folders" + tail},
      {rig.sourceRoot / "linked", lead + "1.1 GB in 2 files and folders" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const World before = rig.Look();
    EXPECT_EQ(rig.Ask("quickSetupPedal", {{{"name", "Big"}, {"namFolder", c.folder.string()}}}),
              json({{"error", c.error}}));
    // Slot 0 is Alpha, the only pedal in the rig. Replacing its captures has to stop at the
    // measuring as well, before the old ones are touched.
    EXPECT_EQ(rig.Ask("updatePedalSetup", {{{"slotIndex", 0},
                                             {"remapControls", true},
                                             {"namFolder", c.folder.string()}}}),
              json({{"error", c.error}}));
    EXPECT_EQ(rig.Look(), before);
  }
  // A link to a large file that is no capture is one small entry: the folder is copied.
  rig.sourceRoot.Write("small/Gain_1.nam", R"({"version":"0.5.0"})");
  // The same target as above, but this link does not end in .nam, and so its target's size is left
  // out.
  fs::create_symlink(large / "video.mkv", rig.sourceRoot / "small/video.mkv");
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask(
      "quickSetupPedal", {{{"name", "Small"}, {"namFolder", (rig.sourceRoot / "small").string()}}})));
}

// The test holds the lock of the Pedals folder itself, in the place of a second program.
TEST(QuickSetup, WaitsForAnotherProgramsChangeAndThenGivesUp) {
  AuthoringRig rig;
  rig.Start();
  const World before = rig.Look();
  pedalsfolder::Lock held = pedalsfolder::Lock::Acquire(rig.web.PedalsFolder());
  ASSERT_TRUE(held.IsHeld());
  // A lock that stays taken ends in the sentence for failed copying; the page gets no separate
  // message for it.
  EXPECT_EQ(rig.Ask("quickSetupPedal", {Request(rig, "New")}),
            json({{"error", "The NAM files could not be copied."}}));
  EXPECT_EQ(rig.Look(), before);
  held.Release();
  // The same request now succeeds, which shows that the lock was the only obstacle.
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {Request(rig, "New")})));
}

TEST(QuickSetup, TheLimitOfThirtyPedalsComesBeforeTheNameCheck) {
  AuthoringRig rig;
  for (int i = 0; i < 30; ++i) rig.WritePedal("p" + std::to_string(i), "P" + std::to_string(i));
  rig.Start();
  const World before = rig.Look();
  // "P1" is already taken, so a check of the name ahead of the limit would answer with the
  // sentence for duplicates.
  for (const char* name : {"New", "P1"})
    EXPECT_EQ(rig.Ask("quickSetupPedal", {Request(rig, name)}),
              json({{"error", "The maximum number of pedals has been reached."}}));
  EXPECT_EQ(rig.Look(), before);
}

// Creates the final folder just before the pedal is moved there.
class FolderRace : public FileOperationGate {
 public:
  // Setting a gate returns the one before it, which the destructor puts back. Gates may therefore
  // be nested, but must end in the reverse of their order.
  FolderRace() : previous_(SetFileOperationGate(this)) {}
  ~FolderRace() override { SetFileOperationGate(previous_); }
  bool Allow(FileOperationKind kind, const fs::path& path) override {
    // The rename is the step that moves the finished pedal to its place, and the path is its
    // target. The folder appears after the check for existing folders has passed, so only the move
    // itself can still notice it. Returning true lets that move run and fail by itself.
    if (kind == FileOperationKind::kRename) fs::create_directory(path);
    return true;
  }

 private:
  FileOperationGate* previous_;
};

TEST(QuickSetup, NeverReplacesAFolderThatAppearedMeanwhile) {
  AuthoringRig rig;
  rig.Start();
  const uint64_t reloads = rig.engine->reloadRequests.load();
  {
    FolderRace race;
    // The sentence does not say which pedal the folder holds, unlike the refusal by the earlier
    // check.
    EXPECT_EQ(rig.Ask("quickSetupPedal", {Request(rig, "Racer")}),
              json({{"error", "A pedal folder with this name already exists."}}));
  }
  // The newcomer stays as it was; the staging folder is gone.
  EXPECT_EQ(testsupport::SnapshotTree(rig.web.PedalsFolder()),
            (testsupport::TreeSnapshot{{".stompforge-lock", "file "}, {"Racer", "folder"}}));
  // A pedal that was not made must not make the engine load its captures again.
  EXPECT_EQ(rig.engine->reloadRequests.load(), reloads);
}

// The message a failure of this operation on this path must give.
std::string ExpectedMessage(FileOperationKind kind, const fs::path& path) {
  const std::string file = path.filename().string();
  // Looks at every part of the path, so files in subfolders of the captures count too.
  const bool inCaptures = std::find(path.begin(), path.end(), "NAM") != path.end();
  // This test comes first because it goes by place, whatever the file is called; the tests after
  // it go by file name.
  if (kind == FileOperationKind::kMakeFolder || inCaptures)
    return "The NAM files could not be copied.";
  if (kind == FileOperationKind::kRename || file == "config.json" || file == "quicksetup.json")
    return "The pedal configuration could not be written.";
  // pedal-rohling.png can be written twice: copied from the template, then replaced by the
  // enclosure image of the request. The kind of operation decides which of the two messages is
  // due.
  if (file == "background.png" || file == "pedal-rohling-addons.png" ||
      (file == "pedal-rohling.png" && kind == FileOperationKind::kCopyFile))
    return "The bundled pedal template is unavailable.";
  if (file == "pedal-rohling.png") return "The custom enclosure image could not be written.";
  if (file == "pedal-colour.png") return "The pedal surface could not be written.";
  if (file == "custom-picture.png") return "The image fill could not be written.";
  // What remains are knob.png, toggle.png, led.png and thumb.png.
  return "The control images could not be written.";
}

// Sends every image a request can replace or add, each with its own key as tail, so that each step
// that writes a picture runs and can be made to fail.
json SevenImages(const AuthoringRig& rig) {
  json request = Request(rig, "Walker");
  request["visualState"] = json::object();
  for (const char* key : {"knobStyleDataUrl", "toggleStyleDataUrl", "ledStyleDataUrl",
                          "thumbnailDataUrl", "pedalColourDataUrl", "enclosureImageDataUrl",
                          "fillImageDataUrl"})
    request["visualState"][key] = PngDataUrl(key);
  return request;
}

// A first run counts the file operations of each kind in a successful quick setup. The second part
// repeats the request once for each of them, with just that operation failing.
TEST(QuickSetup, AFailureAtAnyFileOperationLeavesEverythingAsItWas) {
  // Each rig points HOME at its own folder: the counting run comes first and ends first.
  std::map<FileOperationKind, size_t> counts;
  {
    AuthoringRig counting;
    // A capture in a subfolder makes the copy create a nested folder, so that step can fail as
    // well.
    counting.sourceRoot.Write("ZELK_Stompforge_Tone3000/tone-42/Deep/Fuzz_Gain_7.nam", "{}");
    counting.Start();
    // Made after the start, so it counts the operations of the request alone.
    FileOperationFaults counter;
    ASSERT_TRUE(authoringtest::IsWholeState(
        counting.Ask("quickSetupPedal", {SevenImages(counting)})));
    for (FileOperationKind kind : testsupport::kFileOperationKinds)
      counts[kind] = counter.Count(kind);
  }
  // The three sprites are not copied from the template here, because the request brings its own.
  EXPECT_EQ(counts[FileOperationKind::kCopyFile], 8u);     // 5 captures, 3 template pictures
  EXPECT_EQ(counts[FileOperationKind::kReplaceFile], 9u);  // 7 images, 2 JSON files
  EXPECT_EQ(counts[FileOperationKind::kRename], 1u);

  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  // The chosen folder must hold the same files as in the counting run, or the counts would not fit
  // this rig.
  rig.sourceRoot.Write("ZELK_Stompforge_Tone3000/tone-42/Deep/Fuzz_Gain_7.nam", "{}");
  Stompforge& engine = rig.Start();
  const json request = SevenImages(rig);
  const World before = rig.Look();
  for (FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1; n <= counts[kind]; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      FileOperationFaults fault(kind, n);
      const json answer = rig.Ask("quickSetupPedal", {request});
      // Without this check a run in which the operation never came would be compared with the
      // message for an empty path.
      ASSERT_TRUE(fault.Fired());
      EXPECT_EQ(answer, json({{"error", ExpectedMessage(kind, fault.FiredPath())}}))
          << fault.FiredPath();
      // Compared with the state before the first round. A folder left by one failure would also
      // block the name "Walker" in the next.
      EXPECT_EQ(rig.Look(), before);
    }
  }
  // With no fault set the request succeeds, so the failures left nothing that stands in its way.
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("quickSetupPedal", {request})));
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Alpha", "Walker"}));
  EXPECT_EQ(engine.activePedalIndex.load(), 1);
}

}  // namespace

namespace {

// Reads the pictures from the program's own resources, where the other tests compare with the
// template folder named by the build.
TEST(PedalTemplate, ThePicturesFitTheQuickSetupCanvasAndTheSpritesHoldTwoFrames) {
  UtilString resources;
  plugin::BundleResourcePath(resources, "com.zelk.stompforge");
  const fs::path folder = fs::path(resources.Get()) / "web/template";
  // All three layers have the full size of the canvas on which knobs and texts are placed, 1500 x
  // 1275.
  for (const char* file : {"background.png", "pedal-rohling.png", "pedal-rohling-addons.png"})
    EXPECT_EQ(StompforgeFileUtils::PngSize(folder / file), std::make_pair(1500, 1275)) << file;
  // The knob is a single square picture, so only its proportions are fixed and not its size.
  const auto knob = StompforgeFileUtils::PngSize(folder / "knob-1.png");
  EXPECT_EQ(knob.first, knob.second);
  EXPECT_GT(knob.first, 1);
  // Off beside on: the page shows one half of each strip.
  EXPECT_EQ(StompforgeFileUtils::PngSize(folder / "toggle-1.png"), std::make_pair(256, 256));
  // Two frames of 64 x 64 for the LED; each frame of the switch is 128 wide and 256 high.
  EXPECT_EQ(StompforgeFileUtils::PngSize(folder / "led-1.png"), std::make_pair(128, 64));
}

}  // namespace
