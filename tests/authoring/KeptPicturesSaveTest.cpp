// A save keeps every picture of a pedal it is not given anew: for each kind of pedal folder,
// the request the editor sends for it unchanged (or with a change that concerns no picture)
// leaves each picture byte for byte and each control's picture names as they were. New layer
// pictures take names no kept layer has, and the pictures of removed layers go.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pedal/PedalFileNames.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/SaveSetupFixture.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using nlohmann::json;
using savetest::DataUrl;
using savetest::Png;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

// A switch and a knob with pictures of their own names.
const json kToggle = json::parse(R"({"label": "Boost", "key": "Boost", "toggle": true,
  "x": 500, "y": 300, "sz": 100, "led_x": 500, "led_y": 100, "led_sz": 40,
  "toggle_img_off": "sw-off.png", "toggle_img_on": "sw-on.png",
  "led_img_off": "lamp-off.png", "led_img_on": "lamp-on.png"})");
// This picture name stands in every kind's config.json, and three of the six folders hold no
// dial.png. The name has to survive a save there too, so the test compares names apart from files.
const json kKnob = json::parse(
    R"({"label": "Drive", "key": "Drive", "x": 250, "y": 300, "sz": 100, "knob_img": "dial.png"})");

// One pedal folder to start from. The files are written as they stand, record becomes
// quicksetup.json and knobs becomes the "knobs" array of config.json; name serves as the label in
// failure messages.
struct Kind {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;
  json record;  // null: none
  json knobs;
};

std::vector<Kind> Kinds() {
  // nlohmann::json turns a braced list of pairs that start with a string into an object, and other
  // lists into arrays. "images" is therefore an array of two objects. The second layer is a .jpg,
  // so both extensions the test looks for occur among the layers.
  const json twoLayers = {{"finish", "satin"},
                          {"advancedLayers",
                           {{"images",
                             {{{"id", "l0"}, {"imageFile", "advanced-layer-0.png"}},
                              {{"id", "l1"}, {"imageFile", "advanced-layer-1.jpg"}}}}}}};
  return {
      {"made with a colour",
       {{"pedal-colour.png", Png(1500, 1275, "blue")},
        {"pedal-rohling.png", Png(1500, 1275, "box")},
        {"knob.png", Png(64, 64, "knob")},
        {"thumb.png", Png(600, 510, "thumb")}},
       {{"finish", "satin"}, {"designMode", "solid"}, {"colour", "#2050C0"}},
       {kKnob}},
      {"with a chosen picture",
       {{"pedal-colour.png", Png(1500, 1275, "painted")},
        {"pedal-rohling.png", Png(1500, 1275, "box")},
        {"custom-picture.png", Png(600, 800, "portrait")}},
       {{"designMode", "picture"}},
       {kKnob}},
      {"with image layers",
       {{"pedal-rohling.png", Png(1500, 1275, "box")},
        {"advanced-layer-0.png", Png(300, 255, "l0")},
        {"advanced-layer-1.jpg", savetest::Jpeg(300, 255)}},
       twoLayers,
       {kKnob}},
      {"with knob, switch and LED images",
       {{"background.png", Png(1000, 600, "bg")},
        {"dial.png", Png(64, 64, "dial")},
        {"sw-off.png", Png(80, 40, "off")},
        {"sw-on.png", Png(80, 40, "on")},
        {"lamp-off.png", Png(20, 20, "dark")},
        {"lamp-on.png", Png(20, 20, "lit")}},
       {{"finish", "gloss"}},
       {kKnob, kToggle}},
      {"imported, no setup record",
       {{"background.png", Png(1000, 600, "own")},
        {"dial.png", Png(64, 64, "dial")},
        {"thumb.png", Png(300, 180, "own thumb")}},
       nullptr,
       {kKnob}},
      {"JPEG pictures",
       {{"pedal-colour.png", Png(1500, 1275, "photo")},
        {"pedal-rohling.png", savetest::Jpeg(1500, 1275)},
        {"custom-picture.png", savetest::Jpeg(600, 800)},
        {"background.png", savetest::Jpeg(1500, 1275)}},
       {{"designMode", "picture"}},
       {kKnob}},
  };
}

// What the editor sends for the pedal as it opened it: its knobs where they are, its layers as
// they are, no picture, and the one change given.
json EditorRequest(const json& state, const json& setup, const json& change) {
  // Each test folder holds the single pedal "p", so entry 0 of the list is that pedal and
  // slotIndex 0 below addresses it.
  const json& entry = state["pedals"][0];
  json knobs = json::array();
  // Position, size and kind of each control are copied, but no picture name such as knob_img. The
  // save has to take those names from the config.json that is already there.
  for (const json& k : entry["knobs"])
    knobs.push_back({{"xPercent", k["xPercent"]},
                     {"yPercent", k["yPercent"]},
                     {"sizePercent", k["sizePercent"]},
                     {"ledXPercent", k["ledXPercent"]},
                     {"ledYPercent", k["ledYPercent"]},
                     {"ledSizePercent", k["ledSizePercent"]},
                     {"isToggle", k["isToggle"]}});
  // A record without layers, or one made for a folder that had none, yields an empty object here,
  // so the request has the key in either case.
  json layers = setup.value("advancedLayers", json::object());
  // getPedalSetup adds sourceUrl to its reply for display. Without it a layer goes back with its
  // id and imageFile, which name a picture the folder already has and carry no new image.
  if (layers.contains("images"))
    for (json& layer : layers["images"]) layer.erase("sourceUrl");
  json request = {{"slotIndex", 0},
                  {"name", entry["name"]},
                  {"mappingRows", json::array()},
                  {"remapControls", false},
                  {"advancedLayers", layers},
                  {"visualState", {{"knobs", knobs}, {"texts", json::array()}}}};
  // update() merges at the top level: an empty change leaves the request as built,
  // {"manufacturer": ...} adds one key, and a key present in both would be replaced whole rather
  // than merged.
  request.update(change);
  return request;
}

// Runs each change against each kind of folder, twelve saves in all. Every round compares the
// folder's files, the picture names in config.json and the picture entries of the state from
// before and after the save.
TEST(KeptPicturesSave, EveryPictureStaysWhenNoneIsGivenAnew) {
  const json changes[] = {json::object(), {{"manufacturer", "Other Works"}}};
  for (const json& change : changes)
    for (const Kind& kind : Kinds()) {
      SCOPED_TRACE(std::string(kind.name) + " " + change.dump());
      // A rig for each round keeps the folders apart, so a picture left by one kind cannot stand
      // in for one that another kind lost.
      AuthoringRig rig;
      const fs::path folder = rig.web.PedalsFolder() / "p";
      // The folder is complete before rig.Start(), so that the pedal is in the program's list when
      // the first request asks for slot 0.
      testsupport::WriteFile(folder / "config.json",
                             json({{"name", "P"}, {"knobs", kind.knobs}}).dump());
      if (!kind.record.is_null())
        testsupport::WriteFile(folder / "quicksetup.json", kind.record.dump());
      for (const auto& [file, bytes] : kind.files) testsupport::WriteFile(folder / file, bytes);
      testsupport::WriteFile(folder / "NAM/Drive_1.nam", "{}");
      rig.Start();
      // Taken before getPedalSetup, which may itself write quicksetup.json when the record is
      // missing or stale. What opening the editor does to the folder is thereby held to the same
      // rule as the save.
      const TreeSnapshot before = testsupport::SnapshotTree(folder);
      const json setup = rig.Ask("getPedalSetup", {0})["setup"];
      const json state = rig.Ask("getState", {});
      ASSERT_TRUE(authoringtest::IsWholeState(
          rig.Ask("updatePedalSetup", {EditorRequest(state, setup, change)})));

      const TreeSnapshot after = testsupport::SnapshotTree(folder);
      // The loop goes over the files from before, so files added meanwhile, such as a newly made
      // quicksetup.json, are allowed. Anything that was there must still exist.
      for (const auto& [file, bytes] : before) {
        ASSERT_TRUE(after.contains(file)) << file << " removed";
        // Only pictures are compared by content; config.json and quicksetup.json may be rewritten
        // by a save.
        if (file.ends_with(".png") || file.ends_with(".jpg")) {
          EXPECT_EQ(after.at(file), bytes) << file;
        }
      }
      // Each control shows the pictures it showed.
      const json config = json::parse(ReadFile(folder / "config.json"));
      // Picks the picture keys by their endings. For the folder with both controls these are five:
      // knob_img, toggle_img_off, toggle_img_on, led_img_off and led_img_on. Coordinates and sizes
      // are left out, because the request carried them as percentages.
      for (size_t i = 0; i < kind.knobs.size(); ++i)
        for (const auto& [key, value] : kind.knobs[i].items())
          if (key.ends_with("_img") || key.ends_with("_img_off") || key.ends_with("_img_on")) {
            EXPECT_EQ(config["knobs"][i][key], value) << key;
          }
      // Asks for the state again rather than using the save's answer, so the comparison is with
      // what the page would receive on its next request.
      const json saved = rig.Ask("getState", {})["pedals"][0];
      EXPECT_EQ(saved["customLayers"], state["pedals"][0]["customLayers"]);
      EXPECT_EQ(saved["pedalColourUrl"], state["pedals"][0]["pedalColourUrl"]);
    }
}

// The old record has layers a, b and c. The request keeps b, drops a and c, and adds d and e, with
// a stray file occupying one more number of the same naming.
TEST(KeptPicturesSave, ANewLayerPictureNeverTakesAKeptOnesNameAndARemovedLayersPictureGoes) {
  AuthoringRig rig;
  const fs::path folder = rig.web.PedalsFolder() / "p";
  testsupport::WriteFile(folder / "config.json", R"({"name": "P"})");
  testsupport::WriteFile(folder / "quicksetup.json",
                         json({{"advancedLayers",
                                {{"images",
                                  {{{"id", "a"}, {"imageFile", "advanced-layer-0.png"}},
                                   {{"id", "b"}, {"imageFile", "advanced-layer-1.png"}},
                                   {{"id", "c"}, {"imageFile", "my-layer.png"}}}}}}})
                             .dump());
  testsupport::WriteFile(folder / "advanced-layer-0.png", Png(30, 30, "first"));
  testsupport::WriteFile(folder / "advanced-layer-1.png", Png(30, 30, "second"));
  testsupport::WriteFile(folder / "my-layer.png", Png(30, 30, "a user's"));
  // A file of the program's naming that no record names: not this save's to remove or take.
  testsupport::WriteFile(folder / "advanced-layer-2.png", Png(30, 30, "stray"));
  rig.Start();

  // The first layer and the user's one removed, a new PNG and a new JPEG added.
  const json request = {{"slotIndex", 0},
                        {"advancedLayers",
                         {{"images",
                           {{{"id", "b"}, {"imageFile", "advanced-layer-1.png"}},
                            {{"id", "d"}, {"imageSource", DataUrl(Png(30, 30, "new"))}},
                            {{"id", "e"}, {"imageSource", DataUrl(savetest::Jpeg(30, 30))}}}}}}};
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("updatePedalSetup", {request})));

  // Read from disk, since the stored record decides which pictures belong to the pedal at the next
  // save.
  const json layers = json::parse(ReadFile(folder / "quicksetup.json"))["advancedLayers"]["images"];
  // A fatal check, because layers is const and indexing a const json array past its end is
  // undefined.
  ASSERT_EQ(layers.size(), 3u);
  // Layer b moved from place 1 to place 0 in the list and still has its old file name: the name
  // goes with the layer, not with its position.
  EXPECT_EQ(layers[0]["imageFile"], "advanced-layer-1.png");
  // Number 0 belonged to the old record, 1 is kept and 2 is the stray file on disk, so the first
  // new picture gets 3.
  EXPECT_EQ(layers[1]["imageFile"], "advanced-layer-3.png");
  // The JPEG gets number 4 although advanced-layer-3.jpg would be a free name: a number counts as
  // taken whatever the extension.
  EXPECT_EQ(layers[2]["imageFile"], "advanced-layer-4.jpg");
  EXPECT_EQ(ReadFile(folder / "advanced-layer-1.png"), Png(30, 30, "second"));
  EXPECT_EQ(ReadFile(folder / "advanced-layer-3.png"), Png(30, 30, "new"));
  EXPECT_EQ(ReadFile(folder / "advanced-layer-4.jpg"), savetest::Jpeg(30, 30));
  // Layer a's picture had a name of the program's own pattern and no layer refers to it now, so it
  // is deleted. The picture of layer c, dropped by the same request, has a name of the user's and
  // stays.
  EXPECT_FALSE(fs::exists(folder / "advanced-layer-0.png"));
  EXPECT_EQ(ReadFile(folder / "my-layer.png"), Png(30, 30, "a user's"));
  EXPECT_EQ(ReadFile(folder / "advanced-layer-2.png"), Png(30, 30, "stray"));

  // A save that sends no layers keeps them all.
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("updatePedalSetup", {json{{"slotIndex", 0}}})));
  // The request held nothing but slotIndex. A missing "advancedLayers" means no change to the
  // layers, so the files of the previous save must all be there.
  for (const char* file : {"advanced-layer-1.png", "advanced-layer-3.png", "advanced-layer-4.jpg"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
}

}  // namespace

// The save and the quick setup store each picture the page sends under the one file name the
// pedal's table gives it.
TEST(KeptPicturesSave, SaveAndQuickSetupStoreEveryPageKeyUnderTheSameFile) {
  // Sends one visualState through both requests: updatePedalSetup on the existing pedal "p" and
  // quickSetupPedal for a new pedal "Q". Both folders are then checked against the table the keys
  // came from.
  AuthoringRig rig;
  const fs::path saved = rig.web.PedalsFolder() / "p";
  testsupport::WriteFile(saved / "config.json", R"({"name": "P"})");
  rig.Start();
  json visual = json::object();
  // The key is also the text each picture is made from, so two pictures stored under each other's
  // names would be noticed. A picture added to the table is covered without a change here.
  for (const pedalfiles::PagePicture& picture : pedalfiles::kPagePictures)
    visual[picture.key] = DataUrl(Png(60, 40, picture.key));
  ASSERT_TRUE(authoringtest::IsWholeState(
      rig.Ask("updatePedalSetup", {json{{"slotIndex", 0}, {"visualState", visual}}})));
  // Quick setup makes the folder "Q" after the given name and needs a capture folder as its
  // source, which the rig provides.
  ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask(
      "quickSetupPedal",
      {json{{"name", "Q"}, {"namFolder", rig.source.string()}, {"visualState", visual}}})));
  for (const pedalfiles::PagePicture& picture : pedalfiles::kPagePictures) {
    EXPECT_EQ(ReadFile(saved / picture.file), Png(60, 40, picture.key)) << picture.key;
    EXPECT_EQ(ReadFile(rig.web.PedalsFolder() / "Q" / picture.file), Png(60, 40, picture.key))
        << picture.key;
  }
}
