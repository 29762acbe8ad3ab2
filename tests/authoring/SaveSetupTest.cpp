// Saving an edited pedal setup as the page asks for it: what one save leaves, the layout on
// the pedal's own canvas, capture replacement, the refusals, and that a failure at any file
// operation, or what an interrupted save left, ends with the pedal exactly as before or after.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pedal/PedalRepository.h"
#include "pedal/SaveJournal.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/SaveSetupFixture.h"
#include "tests/support/EndedProcessName.h"
#include "tests/support/FileOperationFaults.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using savetest::DataUrl;
using savetest::Png;
using testsupport::FileOperationFaults;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

json Saved(AuthoringRig& rig, const json& request,
           const std::optional<std::string>& pedalId = std::nullopt) {
  return rig.Ask("updatePedalSetup", {request}, pedalId);
}

json FileJson(const fs::path& file) {
  return json::parse(ReadFile(file));
}

TEST(SaveSetup, OneSaveChangesEverythingItIsAskedTo) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  Stompforge& engine = rig.Start();
  const fs::path a = rig.web.PedalsFolder() / "a";
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, savetest::EverythingRequest(rig), "id-a")));

  // The folder keeps its name; the list is sorted again and the saved pedal is active.
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Beta", "Gamma"}));
  EXPECT_EQ(engine.activePedalIndex.load(), 1);
  EXPECT_EQ(PedalRepository::LoadFavorites(), (std::vector<std::string>{"Beta", "Gamma"}));

  const json config = FileJson(a / "config.json");
  EXPECT_EQ(config["id"], "id-a");
  EXPECT_EQ(config["name"], "Gamma");
  EXPECT_EQ(config["manufacturer"], "Old Works");
  EXPECT_EQ(config["setup_mode"], "quick");
  EXPECT_EQ(config["scan_mode"], "clock");
  EXPECT_EQ(config["tone3000"]["id"], "42");
  EXPECT_EQ(config["tone3000"]["extra"], json({1, 2}));
  // Rebuilt: "Gain" values of the new captures, then bass with the chosen curve. The knob has
  // a visual entry, so the position pass moved it (centre origin, "Center" in any case).
  ASSERT_EQ(config["knobs"].size(), 2u);
  EXPECT_EQ(config["knobs"][0]["namValues"], json({"1", "10", "5"}));
  EXPECT_EQ(config["knobs"][0]["x"], -250);
  EXPECT_EQ(config["knobs"][0]["y"], 0);
  EXPECT_EQ(config["knobs"][0]["sz"], 100);
  EXPECT_EQ(config["knobs"][1]["responseCurve"], "logarithmic");
  EXPECT_EQ(config["knobs"][1]["y"], -30);
  ASSERT_EQ(config["texts"].size(), 1u);
  EXPECT_EQ(config["texts"][0]["visible"], false);

  const json record = FileJson(a / "quicksetup.json");
  EXPECT_EQ(record["finish"], "matte");
  EXPECT_EQ(record["namFolder"], (a / "NAM").string());
  EXPECT_FALSE(record.contains("slotIndex"));
  EXPECT_FALSE(record.contains("visualState"));
  EXPECT_FALSE(record.contains("pedalId"));
  const json& layers = record["advancedLayers"]["images"];
  EXPECT_EQ(layers[0], json({{"imageFile", "advanced-layer-0.png"}, {"name", "L0"}}));
  EXPECT_EQ(layers[1], "not a layer");
  EXPECT_EQ(layers[2], json({{"imageFile", "advanced-layer-1.png"}}));
  EXPECT_EQ(ReadFile(a / "advanced-layer-1.png"), Png(5, 5, "layer 2"));
  EXPECT_FALSE(fs::exists(a / "advanced-layer-2.png"));
  EXPECT_EQ(ReadFile(a / "toggle.png"), Png(600, 400, "toggleStyleDataUrl"));
  EXPECT_EQ(ReadFile(a / "custom-picture.png"), Png(600, 400, "fillImageDataUrl"));

  // The captures were replaced whole; nothing of the save is left behind.
  const TreeSnapshot tree = testsupport::SnapshotTree(a);
  EXPECT_TRUE(tree.contains("NAM/Fuzz_Gain_10.nam"));
  EXPECT_FALSE(tree.contains("NAM/Amp_1.nam"));
  for (const auto& [path, what] : tree) EXPECT_NE(path.front(), '.') << path;
}

// One golden config.json: the rebuild on a 1000 by 800 geometry image with a centre origin,
// every default of both position passes, virtual labels and ranges, and texts.
TEST(SaveSetup, TheLayoutIsRebuiltAndPlacedOnThePedalsOwnCanvas) {
  AuthoringRig rig;
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "config.json",
                         R"({"id":"id-a","name":"Alpha","coord_origin":"Center",
                             "tone3000":{"id":"old"},"knobs":[{"key":"x"}]})");
  testsupport::WriteFile(a / "background.png", Png(1000, 800));
  for (const char* capture : {"Amp_Gain_1.nam", "Amp_Gain_2.nam", "Clean/x.nam", "Dirty/y.nam"})
    testsupport::WriteFile(a / "NAM" / capture, "{}");
  rig.Start();
  const json request = {
      {"slotIndex", 0},
      {"remapControls", true},
      {"mappingRows",
       {{{"key", "Clean"}, {"name", "Mode"}, {"value0", "Dirty"}, {"controlType", "toggle"}},
        {{"key", "Gain"}, {"name", "Drive"}, {"controlType", "knob"}},
        {{"key", "Nope"}, {"controlType", "knob"}},
        "not a row"}},
      {"extraControls", {"dryWet", "bass"}},
      {"extraControlLabels", {{"bass", "Low"}}},
      {"advancedLayout", {{"controls", {{{"index", 3}, {"responseCurve", "logarithmic"}}}}}},
      {"visualState",
       {{"knobs",
         {json::object(), "not a knob",
          {{"xPercent", 10}, {"yPercent", 20}, {"sizePercent", 0}, {"dawParameter", 12}}}},
        {"texts",
         {{{"text", "A"}, {"colour", "#2F2F34"}, {"alpha", 2}, {"visible", false}},
          5,
          json::object()}}}},
  };
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, request)));

  const json toggle = {
      {"x", 0},           {"y", 0},           {"sz", 100},           {"daw_parameter", 1},
      {"label", "Mode"},  {"min", 0.0},       {"default", 0.0},      {"max", 1.0},
      {"toggle", true},   {"type", "int"},    {"key", ""},           {"toggle_folder0", "Clean"},
      {"toggle_folder1", "Dirty"},            {"toggle_img_off", "toggle.png"},
      {"toggle_img_on", "toggle.png"},        {"led_x", -125},       {"led_y", -240},
      {"led_sz", 53},     {"led_img_off", "led.png"},                {"led_img_on", "led.png"}};
  const json drive = {{"x", 125},        {"y", -128},        {"sz", 136},
                      {"daw_parameter", 2}, {"label", "Drive"}, {"min", 0.0},
                      {"default", 0.0},  {"key", "Gain"},   {"type", "int"},
                      {"namValues", {"1", "2"}}, {"max", 1}, {"knob_img", "knob.png"}};
  const json dryWet = {{"x", -400},       {"y", -240},          {"sz", 1},
                       {"daw_parameter", 8}, {"label", "Dry/Wet"}, {"virtual", true},
                       {"virtualType", "drywet"}, {"responseCurve", "linear"},
                       {"min", 0.0},      {"max", 1.0},         {"default", 1.0},
                       {"knob_img", "knob.png"}};
  const json bass = {{"x", 125},         {"y", 56},         {"sz", 136},
                     {"daw_parameter", 4}, {"label", "Low"},   {"virtual", true},
                     {"virtualType", "bass"}, {"responseCurve", "logarithmic"},
                     {"min", -12.0},     {"max", 12.0},      {"default", 0.0},
                     {"knob_img", "knob.png"}};
  const json hidden = {{"text", "A"},      {"x", 0},           {"y", 0},
                       {"font_size", 20},  {"colour", "ff2F2F34"}, {"bold", false},
                       {"italic", false},  {"underline", false}, {"visible", false},
                       {"font_name", ""}};
  json plain = hidden;
  plain["text"] = "";
  plain["colour"] = "ff000000";
  plain["visible"] = true;
  const json expected = {
      {"id", "id-a"}, {"name", "Alpha"}, {"coord_origin", "Center"},
      {"knobs", {toggle, drive, dryWet, bass}},
      {"texts", {hidden, plain}},
  };
  EXPECT_EQ(ReadFile(a / "config.json"), expected.dump(2));
}

TEST(SaveSetup, CanvasAndOriginCases) {
  const struct {
    const char* name;
    const char* origin;           // null: none
    std::string background;       // empty: none
    std::string enclosureOnDisk;  // empty: none
    std::string enclosureSent;    // empty: none
    json expectedKnob;            // x, y, sz of a knob at xPercent, 50 %, size 0
    double xPercent = 50.0;
  } cases[] = {
      {"no image", nullptr, "", "", "", {{"x", 1}, {"y", 1}, {"sz", 1}}},
      {"no image, centre", "center", "", "", "", {{"x", 0}, {"y", 0}, {"sz", 1}}},
      {"background, centre", "center", Png(1000, 800), "", "", {{"x", 0}, {"y", 0}, {"sz", 1}}},
      {"background, Center", "Center", Png(1000, 800), "", "", {{"x", 0}, {"y", 0}, {"sz", 1}}},
      {"background, top left", "corner", Png(1000, 800), "", "", {{"x", 500}, {"y", 400}, {"sz", 1}}},
      {"enclosure on disk", nullptr, "", Png(200, 100), "", {{"x", 100}, {"y", 50}, {"sz", 1}}},
      {"enclosure sent", nullptr, "", Png(200, 100), Png(300, 50), {{"x", 150}, {"y", 25}, {"sz", 1}}},
      {"background wins", nullptr, Png(1000, 800), "", Png(300, 50), {{"x", 500}, {"y", 400}, {"sz", 1}}},
      // 0.4 x 1275 is 510, and 510 - 637.5 rounds away from zero.
      {"half a pixel left of the centre", "center", Png(1275, 800), "", "", {{"x", -128}, {"y", 0}, {"sz", 1}}, 40.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthoringRig rig;
    const fs::path a = rig.web.PedalsFolder() / "a";
    json config = {{"name", "Alpha"},
                   {"knobs", {{{"key", "Amp"}, {"toggle", true}}, {{"key", "Keep"}, {"x", 7}}}}};
    if (c.origin) config["coord_origin"] = c.origin;
    testsupport::WriteFile(a / "config.json", config.dump());
    if (!c.background.empty()) testsupport::WriteFile(a / "background.png", c.background);
    if (!c.enclosureOnDisk.empty()) testsupport::WriteFile(a / "pedal-rohling.png", c.enclosureOnDisk);
    rig.Start();
    json visual = {{"knobs", {{{"xPercent", c.xPercent}, {"sizePercent", 0}, {"ledSizePercent", 0},
                                {"isToggle", true}}}}};
    if (!c.enclosureSent.empty()) visual["enclosureImageDataUrl"] = DataUrl(c.enclosureSent);
    ASSERT_TRUE(authoringtest::IsWholeState(
        Saved(rig, {{"slotIndex", 0}, {"visualState", visual}})));
    const json knobs = FileJson(a / "config.json")["knobs"];
    for (const char* key : {"x", "y", "sz"}) EXPECT_EQ(knobs[0][key], c.expectedKnob[key]) << key;
    EXPECT_EQ(knobs[0]["led_sz"], 0);
    EXPECT_EQ(knobs[0]["led_x"], knobs[0]["x"]);  // the LED defaults to the knob's place
    EXPECT_EQ(knobs[0]["key"], "Amp");            // without a rebuild knobs only move
    EXPECT_EQ(knobs[1], json({{"key", "Keep"}, {"x", 7}}));
  }
}

TEST(SaveSetup, RebuildWithoutRowsAndTextsCases) {
  AuthoringRig rig;
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "config.json", R"({"name":"Alpha","knobs":[{}],"texts":[{}]})");
  rig.Start();
  const json remap = {{"slotIndex", 0}, {"remapControls", true}, {"visualState", json::object()}};
  // Neither rows nor captures: no knob; texts stay without "texts" in the visual state.
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, remap)));
  json config = FileJson(a / "config.json");
  EXPECT_EQ(config["knobs"], json::array());
  EXPECT_EQ(config["texts"], json::parse("[{}]"));
  // Captures but no matching row: one "Preset" file selector over them; "texts": [] empties.
  for (const char* capture : {"b.nam", "a.nam", "Sub/c.nam"})
    testsupport::WriteFile(a / "NAM" / capture, "{}");
  json request = remap;
  request["mappingRows"] = {{{"key", "Nope"}, {"controlType", "knob"}}};
  request["visualState"]["texts"] = json::array();
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, request)));
  config = FileJson(a / "config.json");
  ASSERT_EQ(config["knobs"].size(), 1u);
  EXPECT_EQ(config["knobs"][0]["label"], "Preset");
  EXPECT_EQ(config["knobs"][0]["file_selector"], true);
  EXPECT_EQ(config["knobs"][0]["namValues"], json({"Sub/c.nam", "a.nam", "b.nam"}));
  EXPECT_EQ(config["knobs"][0]["max"], 2);
  EXPECT_EQ(config["texts"], json::array());
}

// The rows of a save without and with "visualState".
TEST(SaveSetup, WhatASaveLeavesAlone) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "config.json", R"({"name":"Alpha","knobs":[{"x":3}],"texts":[1]})");
  testsupport::WriteFile(rig.web.PedalsFolder() / "b" / "quicksetup.json", "[1,2]");
  Stompforge& engine = rig.Start();
  const TreeSnapshot pictures = testsupport::SnapshotTree(a);

  // No visual state: no picture is written or removed, knobs and texts stay; an empty name
  // keeps the name, an empty scan mode is stored, "namFolder" is always the own captures.
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(
      rig, {{"slotIndex", 0}, {"name", ""}, {"scanMode", ""}, {"namFolder", rig.source.string()}})));
  json config = FileJson(a / "config.json");
  EXPECT_EQ(config["id"], "a");
  EXPECT_EQ(config["name"], "Alpha");
  EXPECT_EQ(config["scan_mode"], "");
  EXPECT_EQ(config["knobs"], json::parse(R"([{"x":3}])"));
  EXPECT_EQ(config["texts"], json::parse("[1]"));
  EXPECT_EQ(FileJson(a / "quicksetup.json")["namFolder"], (a / "NAM").string());
  EXPECT_EQ(ReadFile(a / "custom-picture.png"), pictures.at("custom-picture.png").substr(5));
  EXPECT_TRUE(fs::exists(a / "NAM/Amp_1.nam"));
  EXPECT_EQ(FileJson(a / "config.json")["id"], "a");  // filled once, then kept

  // The pedal's own picture goes only when another is sent: not for its file URL (any stamp),
  // another URL, nothing, or a key not sent.
  const std::string url = StompforgeFileUtils::FileWebUrl(a / "custom-picture.png");
  const std::string other = "stompforge://" + (a / "other.png").string() + "?v=1";
  for (const json& visual :
       {json{{"fillImageDataUrl", url}}, json{{"fillImageDataUrl", other}},
        json{{"fillImageDataUrl", ""}}, json::object()}) {
    ASSERT_TRUE(authoringtest::IsWholeState(
        Saved(rig, {{"slotIndex", 0}, {"visualState", visual}})));
    EXPECT_EQ(ReadFile(a / "custom-picture.png"), pictures.at("custom-picture.png").substr(5))
        << visual;
  }

  // A record that is no object is kept aside and replaced by the merged request; saving Beta
  // (not active) makes it active.
  engine.activePedalIndex.store(0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, {{"slotIndex", 1}, {"finish", "gloss"}})));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("kept as quicksetup.json.unreadable\n"),
            std::string::npos);
  EXPECT_EQ(engine.activePedalIndex.load(), 1);
  const json record = FileJson(rig.web.PedalsFolder() / "b" / "quicksetup.json");
  EXPECT_EQ(record, json({{"finish", "gloss"},
                          {"namFolder", (rig.web.PedalsFolder() / "b" / "NAM").string()}}));
  EXPECT_EQ(ReadFile(rig.web.PedalsFolder() / "b" / "quicksetup.json.unreadable"), "[1,2]");
}

// Kept controls: entry i of the visual state goes to control i, and the control's own record
// decides what it takes (a switch never gets the knob picture, a knob never an LED, whatever
// the entry claims). A label typed in the editor reaches its control without a rebuild.
TEST(SaveSetup, EachVisualSettingGoesToTheControlItDescribes) {
  AuthoringRig rig;
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "config.json", R"({"id":"id-a","name":"Alpha","knobs":[
      {"label":"Tone","key":"Tone_","is_toggle":true,"toggle_key0":"Tone_","toggle_key1":"",
       "toggle_img_off":"old.png","toggle_img_on":"old.png","x":1,"y":1,"sz":1},
      {"label":"Drive","key":"Drive_","namValues":["1","5"],"knob_img":"dial.png",
       "x":2,"y":2,"sz":2}]})");
  testsupport::WriteFile(a / "background.png", Png(1000, 800));
  rig.Start();
  json visual = {{"knobs",
                  {{{"xPercent", 10}, {"yPercent", 10}, {"sizePercent", 5}, {"isToggle", false},
                    {"ledXPercent", 10}, {"ledYPercent", 20}, {"ledSizePercent", 3}},
                   {{"xPercent", 50}, {"yPercent", 50}, {"sizePercent", 10}, {"isToggle", true},
                    {"ledXPercent", 60}, {"ledYPercent", 60}, {"ledSizePercent", 4},
                    {"label", "Gain"}}}}};
  for (const char* key : {"knobStyleDataUrl", "toggleStyleDataUrl", "ledStyleDataUrl"})
    visual[key] = DataUrl(Png(64, 64, key));
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, {{"slotIndex", 0}, {"visualState", visual}})));

  const json knobs = FileJson(a / "config.json")["knobs"];
  ASSERT_EQ(knobs.size(), 2u);
  const json& tone = knobs[0];
  EXPECT_EQ(tone.value("label", json()), "Tone");
  EXPECT_EQ(tone.value("toggle_img_off", json()), "toggle.png");
  EXPECT_EQ(tone.value("led_img_on", json()), "led.png");
  EXPECT_EQ(tone.value("led_x", json()), 100);
  EXPECT_EQ(tone.value("led_y", json()), 160);
  EXPECT_EQ(tone.value("led_sz", json()), 30);
  EXPECT_FALSE(tone.contains("knob_img"));
  const json& drive = knobs[1];
  EXPECT_EQ(drive.value("label", json()), "Gain");
  EXPECT_EQ(drive.value("knob_img", json()), "knob.png");
  EXPECT_EQ(drive.value("x", json()), 500);
  for (const char* key : {"led_x", "led_y", "led_sz", "led_img_off", "toggle_img_off"})
    EXPECT_FALSE(drive.contains(key)) << key;
}

TEST(SaveSetup, FavouritesFollowARename) {
  const struct {
    std::vector<std::string> before;
    const char* newName;
    std::vector<std::string> after;
  } cases[] = {
      {{"Alpha", "C", "Alpha"}, "Beta2", {"C", "Beta2"}},
      {{"Alpha", "Beta2"}, "Beta2", {"Beta2"}},
      {{"C"}, "Beta2", {"C"}},
      {{"Alpha"}, "Alpha", {"Alpha"}},
  };
  for (const auto& c : cases) {
    AuthoringRig rig;
    rig.WritePedal("a", "Alpha");
    ASSERT_TRUE(PedalRepository::SaveFavorites(c.before));
    rig.Start();
    ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, {{"slotIndex", 0}, {"name", c.newName}})));
    EXPECT_EQ(PedalRepository::LoadFavorites(), c.after) << c.newName;
  }
}

// Refusals that change nothing: the pedal guard, the name of another pedal, wrong types.
TEST(SaveSetup, RefusalsTouchNothing) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  rig.Start();
  const json good = savetest::EverythingRequest(rig);
  const World before = rig.Look();
  auto with = [&](const char* key, json value) {
    json request = good;
    request[key] = std::move(value);
    return request;
  };
  auto visualWith = [&](const char* key, json value) {
    json request = good;
    request["visualState"][key] = std::move(value);
    return request;
  };
  const std::string gone = "The selected pedal no longer exists.";
  const struct {
    const char* name;
    json request;
    std::optional<std::string> pedalId;
    std::string error;
  } cases[] = {
      {"no slot", [&] { json r = good; r.erase("slotIndex"); return r; }(), std::nullopt, gone},
      {"slot -1", with("slotIndex", -1), std::nullopt, gone},
      {"slot 2", with("slotIndex", 2), std::nullopt, gone},
      {"slot 1e300", with("slotIndex", 1e300), std::nullopt, gone},
      {"stale id", good, "id-b", gone},
      {"empty id", good, "", gone},
      {"Beta's name", with("name", "BETA"), "id-a", "A pedal with this name already exists."},
      {"slot text", with("slotIndex", "0"), std::nullopt, authoringtest::kGenericError},
      {"name number", with("name", 5), std::nullopt, authoringtest::kGenericError},
      {"scan null", with("scanMode", nullptr), std::nullopt, authoringtest::kGenericError},
      {"remap text", with("remapControls", "yes"), std::nullopt, authoringtest::kGenericError},
      {"folder number", with("namFolder", 1), std::nullopt, authoringtest::kGenericError},
      {"rows object", with("mappingRows", json::object()), std::nullopt,
       authoringtest::kGenericError},
      {"row key number", with("mappingRows", {{{"key", 1}}}), std::nullopt,
       authoringtest::kGenericError},
      {"extras object", with("extraControls", json::object()), std::nullopt,
       authoringtest::kGenericError},
      {"curve number", with("advancedLayout", {{"controls", {{{"responseCurve", 1}}}}}),
       std::nullopt, authoringtest::kGenericError},
      {"layer source number", with("advancedLayers", {{"images", {{{"imageSource", 1}}}}}),
       std::nullopt, authoringtest::kGenericError},
      {"image number", visualWith("thumbnailDataUrl", 1), std::nullopt,
       authoringtest::kGenericError},
      {"knob x text", visualWith("knobs", {{{"xPercent", "1"}}}), std::nullopt,
       authoringtest::kGenericError},
      {"toggle number", visualWith("knobs", {{{"isToggle", 1}}}), std::nullopt,
       authoringtest::kGenericError},
      {"text alpha text", visualWith("texts", {{{"alpha", "1"}}}), std::nullopt,
       authoringtest::kGenericError},
      // The last one's type error comes after the captures were staged when read in order.
      {"last text flag", visualWith("texts", {{{"visible", "no"}}}), std::nullopt,
       authoringtest::kGenericError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Saved(rig, c.request, c.pedalId), json({{"error", c.error}}));
    EXPECT_EQ(rig.Look(), before);
  }
  // The pedal's own name in another letter case, and the right id, are fine.
  EXPECT_TRUE(authoringtest::IsWholeState(Saved(rig, with("name", "ALPHA"), "id-a")));
}

constexpr const char* kSaved = "The pedal could not be saved";
constexpr const char* kReplaced = "The pedal's NAM models could not be replaced";

// The answer when a user's entry holds the name of one of the save's folders.
std::string Taken(const char* lead, const std::string& name, bool isBackup) {
  return std::string(lead) + ": the name " + name +
         " in the pedal's folder is taken by an entry that is not the program's. " +
         (isBackup ? "Look through it (an earlier save may have kept files there), then move it "
                   : "Move it ") +
         "out of the pedal's folder and try again.";
}

// A user's entry under the save marker's, the journal's or a save folder's name keeps the save
// from starting, and the answer says which name is taken.
TEST(SaveSetup, ANameTakenByAUsersEntryIsSaidAndTouchesNothing) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  rig.Start();
  const fs::path pedals = rig.web.PedalsFolder();
  const std::string marker =
      "config.json could not be written: the name .stompforge-saving-a beside the pedal's folder "
      "is taken by an entry that is not the program's save marker.";
  const struct {
    const char* entry;
    bool isFolder;
    std::string error;
  } cases[] = {
      {".stompforge-saving-a", true, marker},
      {".stompforge-saving-a", false, marker},
      {"a/.save-journal", false,
       "config.json could not be written: the name .save-journal in the pedal's folder is taken "
       "by an entry that is not the program's save journal."},
      // The save's own folders: the save never writes into, moves or removes a user's.
      {"a/.save-new", true, Taken(kSaved, ".save-new", false)},
      {"a/.save-new", false, Taken(kSaved, ".save-new", false)},
      {"a/.save-backup", true, Taken(kSaved, ".save-backup", true)},
      {"a/.NAM-source-change", true, Taken(kReplaced, ".NAM-source-change", false)},
      {"a/.NAM-source-backup", true, Taken(kReplaced, ".NAM-source-backup", true)},
      {"a/.NAM-source-backup", false, Taken(kReplaced, ".NAM-source-backup", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.isFolder ? " (folder)" : ""));
    const fs::path entry = pedals / c.entry;
    testsupport::WriteFile(c.isFolder ? entry / "notes.txt" : entry, "the user's");
    const World before = rig.Look();
    EXPECT_EQ(Saved(rig, savetest::EverythingRequest(rig), "id-a"), json({{"error", c.error}}));
    EXPECT_EQ(rig.Look(), before);
    EXPECT_EQ(ReadFile(c.isFolder ? entry / "notes.txt" : entry), "the user's");
    fs::remove_all(entry);
  }
  EXPECT_TRUE(authoringtest::IsWholeState(Saved(rig, savetest::EverythingRequest(rig), "id-a")));
  // A save that keeps the captures needs no capture folder: a user's of that name stays.
  testsupport::WriteFile(pedals / "a/.NAM-source-change/notes.txt", "the user's");
  const int32_t at = rig.engine->activePedalIndex.load();
  EXPECT_TRUE(authoringtest::IsWholeState(Saved(rig, {{"slotIndex", at}, {"name", "Delta"}}, "id-a")));
  EXPECT_EQ(FileJson(pedals / "a/config.json")["name"], "Delta");
  EXPECT_EQ(ReadFile(pedals / "a/.NAM-source-change/notes.txt"), "the user's");
}

// A deep member once made a record that grows with the square of its depth (800 MB from a
// 40 kB request): the page's message is refused whole. Layer pictures are files of their own
// (tests/authoring/StoredSetupBoundTest.cpp holds the records' bound).
TEST(SaveSetup, ADeepOrOversizedSetupWritesNothing) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  rig.Start();
  const fs::path a = rig.web.PedalsFolder() / "a";
  const World before = rig.Look();

  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  testing::internal::CaptureStderr();
  rig.web.Send(R"({"name":"updatePedalSetup","resultId":1,"pedalId":"id-a",)"
               R"("params":[{"slotIndex":0,"extra":)" + deep + "}]}");
  // One line (the capture loader may log beside it).
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "Stompforge WebView request ignored: it nests deeper than 64 levels\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  // Its one answer is the refusal, so the page's wait ends.
  const std::vector<std::string> answers = rig.web.TakeRaw();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("The request nests deeper than 64 levels."), std::string::npos)
      << answers[0];
  EXPECT_EQ(rig.Look(), before);

  constexpr size_t kBound = size_t{1} << 20;
  const std::string picture = Png(5, 5, std::string(2 * kBound, 'p'));
  const json layer = {{"slotIndex", 0},
                      {"advancedLayers", {{"images", {{{"imageSource", DataUrl(picture)}}}}}}};
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, layer, "id-a")));
  EXPECT_EQ(ReadFile(a / "advanced-layer-0.png"), picture);
}

TEST(SaveSetup, HugeNumbersSaturate) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  rig.Start();
  json request = savetest::EverythingRequest(rig);
  for (const char* key : {"xPercent", "yPercent", "sizePercent", "dawParameter", "ledXPercent",
                          "ledYPercent", "ledSizePercent"})
    request["visualState"]["knobs"][0][key] = -1e300;
  // The rebuilt control is a switch, so that its LED is placed too.
  request["mappingRows"][0]["controlType"] = "toggle";
  request["visualState"]["knobs"][0]["isToggle"] = true;
  for (const char* key : {"xPercent", "yPercent", "fontSizePercent", "alpha"})
    request["visualState"]["texts"][0][key] = 1e300;
  request["advancedLayout"]["controls"][0]["index"] = 1e300;
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, request)));
  const json config = FileJson(rig.web.PedalsFolder() / "a" / "config.json");
  const json& knob = config["knobs"][0];
  EXPECT_EQ(knob["x"], INT32_MIN);
  EXPECT_EQ(knob["sz"], 1);
  EXPECT_EQ(knob["led_sz"], 0);
  EXPECT_EQ(knob["daw_parameter"], 1);
  EXPECT_EQ(config["knobs"].back()["responseCurve"], "linear");  // the tone control
  EXPECT_EQ(config["texts"][0]["x"], INT32_MAX);
  EXPECT_EQ(config["texts"][0]["colour"], "ff000000");
}

// A save whose captures come from the pedal's own folder copies nothing; the TONE3000 origin
// follows the pedal's capture folder whenever controls are remapped.
TEST(SaveSetup, CaptureSourcesAndOrigin) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "NAM/Sub/Amp_2.nam", "{}");
  fs::create_directory_symlink(a / "NAM", rig.sourceRoot / "link");
  rig.Start();
  const std::string copied = "The selected NAM models could not be copied.";
  const struct {
    const char* name;
    fs::path source;
    std::string error;  // empty: saved without touching "NAM"
  } cases[] = {
      {"own folder", a / "NAM", ""},
      {"through a link", rig.sourceRoot / "link", ""},
      {"through ..", a / "NAM/Sub/..", ""},
      {"missing", rig.sourceRoot / "missing", "The selected NAM source folder no longer exists."},
      {"holds the pedal folder", rig.web.PedalsFolder(), copied},
      {"the captures' staging", a / ".NAM-source-change", copied},
  };
  const TreeSnapshot captures = testsupport::SnapshotTree(a / "NAM");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const World before = rig.Look();
    const json answer =
        Saved(rig, {{"slotIndex", 0}, {"remapControls", true}, {"namFolder", c.source.string()}});
    if (c.error.empty()) {
      EXPECT_TRUE(authoringtest::IsWholeState(answer));
      EXPECT_EQ(FileJson(a / "config.json")["tone3000"], json({{"id", "old"}}));
    } else {
      EXPECT_EQ(answer, json({{"error", c.error}}));
      EXPECT_EQ(rig.Look(), before);
    }
    EXPECT_EQ(testsupport::SnapshotTree(a / "NAM"), captures);
  }
  const fs::path empty = rig.sourceRoot.MakeFolder("empty");
  testsupport::WriteFile(empty / "readme.txt", "");
  EXPECT_EQ(Saved(rig, {{"slotIndex", 0}, {"remapControls", true}, {"namFolder", empty.string()}}),
            json({{"error", "The selected NAM source folder contains no NAM models."}}));

  // Origin rows: an id copies the whole file, none or an empty one removes "tone3000".
  for (const char* origin : {R"({"id":"9","title":"T"})", R"({"id":""})", "[1]", ""}) {
    SCOPED_TRACE(origin);
    if (*origin)
      testsupport::WriteFile(a / "NAM/tone3000.json", origin);
    else
      fs::remove(a / "NAM/tone3000.json");
    ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, {{"slotIndex", 0}, {"remapControls", true}})));
    const json config = FileJson(a / "config.json");
    if (std::string(origin).find("\"9\"") != std::string::npos)
      EXPECT_EQ(config["tone3000"], json::parse(origin));
    else
      EXPECT_FALSE(config.contains("tone3000"));
  }
}

TEST(SaveSetup, APedalWithoutCapturesGetsThemWithoutABackup) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  rig.Start();
  const fs::path a = rig.web.PedalsFolder() / "a";
  const json request = {{"slotIndex", 0}, {"remapControls", true}, {"namFolder", rig.source.string()}};
  {
    // The mark that commits the save fails (after the save's marker and first journal, the two
    // JSON files and the journal): the new captures, already in place, go again.
    FileOperationFaults fault(FileOperationKind::kReplaceFile, 6);
    EXPECT_EQ(Saved(rig, request), json({{"error", "config.json could not be written."}}));
  }
  EXPECT_FALSE(fs::exists(a / "NAM"));
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, request)));
  EXPECT_TRUE(fs::exists(a / "NAM/Fuzz_Gain_5.nam"));
  EXPECT_FALSE(fs::exists(a / ".NAM-source-backup"));
}

// A save that replaces the captures keeps every other entry of the pedal's NAM folder (over a
// copied file of the same name, whose original stays in the chosen folder); the origin record
// of the captures replaced goes with them.
TEST(SaveSetup, ReplacedCapturesTakeTheUsersOtherFilesAlong) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  const fs::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "NAM/Old_Gain_1.nam", "{}");
  testsupport::WriteFile(a / "NAM/only-captures/Old_Gain_2.nam", "{}");
  testsupport::WriteFile(a / "NAM/notes.txt", "the user's notes");
  testsupport::WriteFile(a / "NAM/deep/more.txt", "more");
  testsupport::WriteFile(a / "NAM/tone3000.json", R"({"id":"7"})");
  fs::create_symlink("/nowhere/at/all", a / "NAM/link");
  rig.sourceRoot.Write("ZELK_Stompforge_Tone3000/tone-42/notes.txt", "the source's");
  rig.Start();
  ASSERT_TRUE(authoringtest::IsWholeState(Saved(
      rig, {{"slotIndex", 0}, {"remapControls", true}, {"namFolder", rig.source.string()}})));
  EXPECT_EQ(ReadFile(a / "NAM/notes.txt"), "the user's notes");
  EXPECT_EQ(ReadFile(a / "NAM/deep/more.txt"), "more");
  EXPECT_EQ(fs::read_symlink(a / "NAM/link"), "/nowhere/at/all");
  EXPECT_EQ(FileJson(a / "NAM/tone3000.json")["id"], "42");
  EXPECT_FALSE(fs::exists(a / "NAM/Old_Gain_1.nam"));
  EXPECT_FALSE(fs::exists(a / "NAM/only-captures"));
  EXPECT_TRUE(fs::exists(a / "NAM/Fuzz_Gain_5.nam"));
  EXPECT_FALSE(fs::exists(a / ".NAM-source-backup"));
  EXPECT_EQ(ReadFile(rig.source / "notes.txt"), "the source's");
}

// --- Failures at every file operation ---

std::string ExpectedSaveMessage(FileOperationKind kind, const fs::path& path) {
  if (kind == FileOperationKind::kRemove) return "";  // leftovers are removed later
  const std::string name = path.filename().string();
  const std::string full = path.string();
  if (name == "settings.json") return "";  // a favourite that is not renamed
  if (full.find(".NAM-source-change") != std::string::npos)
    return "The selected NAM models could not be copied.";
  if (name == ".NAM-source-backup")
    return "The existing NAM models could not be prepared for replacement.";
  if (name == "NAM") return "The selected NAM models could not be installed.";
  // The save's marker is written under a temporary name beside the pedal folder.
  const bool isMarker =
      name.starts_with(".stompforge-saving-") ||
      (name.starts_with(".stompforge-tmp-") && path.parent_path().filename() == "Pedals");
  if (name == ".save-journal" || isMarker) return "config.json could not be written.";
  if (name == ".save-new" || name.starts_with("advanced-layer-"))
    return "An advanced image layer could not be written.";
  if (name == ".save-backup" || name == "knob.png") return "knob.png could not be written.";
  if (name == "toggle.png") return "toggle sprite could not be written.";
  if (name == "led.png") return "LED sprite could not be written.";
  return name + " could not be written.";
}

void RestorePedals(AuthoringRig& rig, const World& world) {
  const fs::path pedals = rig.web.PedalsFolder();
  for (const auto& entry : fs::directory_iterator(pedals))
    if (entry.path().filename() != ".stompforge-lock") fs::remove_all(entry.path());
  for (const auto& [path, what] : world.pedals) {
    if (what == "folder")
      fs::create_directories(pedals / path);
    else
      testsupport::WriteFile(pedals / path, what.substr(5));
  }
  testsupport::WriteFile(rig.web.SettingsFile(), world.settings);
  Stompforge& engine = *rig.engine;
  const std::lock_guard<std::mutex> lock(engine.repositoryLock);
  engine.repository.Reload();
  engine.PublishRuntimeConfigLocked();
  engine.activePedalIndex.store(world.activePedalIndex);
}

TEST(SaveSetup, AFailureAtAnyFileOperationLeavesThePedalBeforeOrWhollyAfter) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  rig.Start();
  const json request = savetest::EverythingRequest(rig);
  const World before = rig.Look();
  std::map<FileOperationKind, size_t> counts;
  World after;
  {
    FileOperationFaults counter;
    ASSERT_TRUE(authoringtest::IsWholeState(Saved(rig, request, "id-a")));
    for (FileOperationKind kind : testsupport::kFileOperationKinds)
      counts[kind] = counter.Count(kind);
    after = rig.Look();
  }
  EXPECT_EQ(counts[FileOperationKind::kCopyFile], 4u);  // the new captures and their origin
  // The save's marker into place, five old entries aside (knob, fill, both JSON files,
  // captures), twelve new ones in.
  EXPECT_EQ(counts[FileOperationKind::kRename], 18u);

  for (FileOperationKind kind : testsupport::kFileOperationKinds) {
    for (size_t n = 1; n <= counts[kind]; ++n) {
      SCOPED_TRACE(std::string(testsupport::KindName(kind)) + " " + std::to_string(n));
      RestorePedals(rig, before);
      const World start = rig.Look();
      FileOperationFaults fault(kind, n);
      const json answer = Saved(rig, request, "id-a");
      ASSERT_TRUE(fault.Fired());
      const std::string message = ExpectedSaveMessage(kind, fault.FiredPath());
      if (!message.empty()) {
        EXPECT_EQ(answer, json({{"error", message}})) << fault.FiredPath();
        EXPECT_EQ(rig.Look(), start);
        continue;
      }
      EXPECT_TRUE(authoringtest::IsWholeState(answer)) << fault.FiredPath();
      PedalRepository::RecoverPedalsFolder();
      const World now = rig.Look();
      EXPECT_EQ(now.pedals, after.pedals) << fault.FiredPath();
      EXPECT_EQ(now.names, after.names);
      if (fault.FiredPath().filename() != "settings.json") {
        EXPECT_EQ(now.settings, after.settings);
      }
    }
  }
}

// --- What an interrupted save left, as the next recovery pass finds it ---

TEST(SaveSetup, RecoveryFinishesOrUndoesWhatASaveLeft) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  const fs::path a = rig.web.PedalsFolder() / "a";
  const fs::path marker = rig.web.PedalsFolder() / ".stompforge-saving-a";
  // The owner mark of a killed save, as its marker and journal hold it.
  const std::string owner = testsupport::NameMadeByEndedProcess(savejournal::kOwnerPrefix);
  ASSERT_FALSE(owner.empty());
  testsupport::WriteFile(a / "NAM/New.nam", "new");
  testsupport::WriteFile(a / "knob.png", "new knob");
  testsupport::WriteFile(a / "added.png", "added");
  const TreeSnapshot pristine = testsupport::SnapshotTree(a);
  auto journal = [&](bool committed) {
    savejournal::Journal j;
    j.owner = owner;
    j.committed = committed;
    j.entries = {{"knob.png", true, true}, {"added.png", false, true}, {"NAM", true, true}};
    j.made = {".save-new", ".save-backup", ".NAM-source-change", ".NAM-source-backup"};
    testsupport::WriteFile(a / ".save-journal", savejournal::JournalText(j));
  };
  auto backups = [&] {
    testsupport::WriteFile(a / ".save-backup/knob.png", "old knob");
    testsupport::WriteFile(a / ".NAM-source-backup/Old.nam", "old");
  };
  const struct {
    const char* name;
    std::function<void()> leave;
    std::map<std::string, std::string> expected;  // changes against the pristine folder
    std::vector<std::string> gone;
  } cases[] = {
      {"uncommitted journal: every backup back, new entries gone",
       [&] {
         journal(false);
         backups();
       },
       {{"knob.png", "file old knob"}, {"NAM", "folder"}, {"NAM/Old.nam", "file old"}},
       {"added.png", "NAM/New.nam"}},
      {"uncommitted, nothing moved yet: only the staging goes",
       [&] {
         journal(false);
         testsupport::WriteFile(a / ".save-new/knob.png", "newer");
         testsupport::WriteFile(a / ".save-new/added.png", "newer");
         testsupport::WriteFile(a / ".NAM-source-change/Newer.nam", "newer");
       },
       {},
       {}},
      {"uncommitted journal of a capture rename: the capture gets its old name back",
       [&] {
         savejournal::Journal j;
         j.owner = owner;
         j.renames = {{"NAM/Before.nam", "NAM/New.nam"}};
         testsupport::WriteFile(a / ".save-journal", savejournal::JournalText(j));
       },
       {{"NAM/Before.nam", "file new"}},
       {"NAM/New.nam"}},
      {"committed journal of a capture rename: the new name stays",
       [&] {
         savejournal::Journal j;
         j.owner = owner;
         j.committed = true;
         j.renames = {{"NAM/Before.nam", "NAM/New.nam"}};
         testsupport::WriteFile(a / ".save-journal", savejournal::JournalText(j));
       },
       {},
       {}},
      {"committed journal: backups go",
       [&] {
         journal(true);
         backups();
       },
       {},
       {}},
      // Without a journal nothing names these as the save's: they stay.
      {"staging without a journal stays",
       [&] { testsupport::WriteFile(a / ".NAM-source-change/x.nam", "x"); },
       {{".NAM-source-change", "folder"}, {".NAM-source-change/x.nam", "file x"}},
       {}},
      {"a backup without a journal stays",
       [&] { testsupport::WriteFile(a / ".NAM-source-backup/Only.nam", "only"); },
       {{".NAM-source-backup", "folder"}, {".NAM-source-backup/Only.nam", "file only"}},
       {}},
  };
  rig.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(a);
    for (const auto& [path, what] : pristine)
      if (what == "folder")
        fs::create_directories(a / path);
      else
        testsupport::WriteFile(a / path, what.substr(5));
    c.leave();
    // Only what a save's marker points to is looked into.
    const TreeSnapshot left = testsupport::SnapshotTree(a);
    PedalRepository::RecoverPedalsFolder();
    EXPECT_EQ(testsupport::SnapshotTree(a), left);
    testsupport::WriteFile(marker, owner);
    PedalRepository::RecoverPedalsFolder();
    TreeSnapshot expected = pristine;
    for (const auto& [path, what] : c.expected) expected[path] = what;
    for (const std::string& path : c.gone) expected.erase(path);
    EXPECT_EQ(testsupport::SnapshotTree(a), expected);
    EXPECT_FALSE(fs::exists(marker));
  }

  // A killed save's marker pointing at nothing of a save, or at no folder, just goes; one for
  // a pedal in the inner "Pedals" folder lies beside it.
  const fs::path pedals = rig.web.PedalsFolder();
  testsupport::WriteFile(pedals / "Pedals/b/.save-new/x.png", "x");
  for (const char* name : {".stompforge-saving-a", ".stompforge-saving-gone", ".stompforge-saving-",
                           "Pedals/.stompforge-saving-b"})
    testsupport::WriteFile(pedals / name, owner);
  const TreeSnapshot a0 = testsupport::SnapshotTree(a);
  PedalRepository::RecoverPedalsFolder();
  EXPECT_EQ(testsupport::SnapshotTree(a), a0);
  EXPECT_TRUE(fs::exists(pedals / "Pedals/b/.save-new/x.png"));
  for (const auto& entry : fs::directory_iterator(pedals))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".stompforge-saving-"))
        << entry.path();
  EXPECT_EQ(std::distance(fs::directory_iterator(pedals / "Pedals"), fs::directory_iterator()), 1);
  (void)fs::remove_all(pedals / "Pedals");

  // A kept backup is never a source, nor replaced: the save refuses before copying.
  const World before = rig.Look();
  EXPECT_EQ(Saved(rig, {{"slotIndex", 0}, {"remapControls", true},
                        {"namFolder", (a / ".NAM-source-backup").string()}}),
            json({{"error", "The selected NAM models could not be copied."}}));
  EXPECT_EQ(Saved(rig, {{"slotIndex", 0}, {"remapControls", true},
                        {"namFolder", rig.source.string()}}),
            json({{"error", Taken(kReplaced, ".NAM-source-backup", true)}}));
  EXPECT_EQ(rig.Look(), before);
}

// A journal longer than any save writes is no journal of the program's, however it reads: the
// save and the recovery pass leave it and everything it names as they are, and say so.
TEST(SaveSetup, AJournalPastItsBoundIsKeptUnreadAndSaid) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.Start();
  const fs::path a = rig.web.PedalsFolder() / "a";
  const fs::path marker = rig.web.PedalsFolder() / ".stompforge-saving-a";
  const std::string owner = testsupport::NameMadeByEndedProcess(savejournal::kOwnerPrefix);
  ASSERT_FALSE(owner.empty());
  // A killed save's journal in the program's own words, with far more entries than it writes.
  savejournal::Journal grown;
  grown.owner = owner;
  grown.made = {".save-new", ".save-backup", ".NAM-source-change", ".NAM-source-backup"};
  while (grown.entries.size() * 64 <= savejournal::kMaxJournalBytes)
    grown.entries.insert(grown.entries.end(), {{"knob.png", true, true}, {"NAM", true, true}});
  const std::string text = savejournal::JournalText(grown);
  ASSERT_GT(text.size(), savejournal::kMaxJournalBytes);
  testsupport::WriteFile(a / "knob.png", "new knob");
  testsupport::WriteFile(a / "NAM/New.nam", "new");
  testsupport::WriteFile(a / ".save-backup/knob.png", "old knob");
  testsupport::WriteFile(a / ".NAM-source-backup/Old.nam", "old");
  testsupport::WriteFile(a / ".save-journal", text);
  TreeSnapshot left = testsupport::SnapshotTree(a);
  left.erase(".save-journal");  // compared alone: its text is long
  const std::string logged = "a pedal's save journal is larger than 4 MiB, so it was not read";
  const std::string taken =
      "config.json could not be written: the name .save-journal in the pedal's folder is taken "
      "by an entry that is not the program's save journal.";
  for (const bool isSave : {true, false}) {
    SCOPED_TRACE(isSave ? "a save" : "the recovery pass");
    testsupport::WriteFile(marker, owner);
    testing::internal::CaptureStderr();
    if (isSave)
      EXPECT_EQ(Saved(rig, {{"slotIndex", 0}, {"name", "Delta"}}, "id-a"),
                json({{"error", taken}}));
    else
      PedalRepository::RecoverPedalsFolder();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(logged), std::string::npos) << err;
    // Nothing was rolled back from it, and it stays byte for byte; the ended save's marker goes.
    TreeSnapshot now = testsupport::SnapshotTree(a);
    now.erase(".save-journal");
    EXPECT_EQ(now, left);
    EXPECT_TRUE(ReadFile(a / ".save-journal") == text);
    EXPECT_FALSE(fs::exists(marker));
  }
  // The program never writes a journal it would not read back.
  testsupport::WriteFile(rig.web.PedalsFolder() / "b/notes.txt", "the user's");
  EXPECT_FALSE(savejournal::WriteJournal(rig.web.PedalsFolder() / "b", grown));
  EXPECT_FALSE(fs::exists(rig.web.PedalsFolder() / "b/.save-journal"));
}

}  // namespace
