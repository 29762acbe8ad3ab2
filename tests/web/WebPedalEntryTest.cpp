// The pedal entries of the state document, built from small fixture pedal folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/web/WebHarness.h"
#include "web/WebPedalEntry.h"

namespace {

using nlohmann::json;
using webtest::PngHeader;
using webtest::WebHarness;
namespace fs = std::filesystem;

// A PNG signature and header: enough for every size the state reads.
json Pedals(WebHarness& web) {
  // Each call asks for a new state, so files changed since the last call can show up in the
  // result. The strict reading in Call also covers the rest of the document, not just the pedals.
  const webtest::PageScript answer = web.Call(R"({"name":"getState","resultId":1})");
  return answer.value.at("pedals");
}

// The record has no manufacturer, no pictures and no daw_parameter, so the expected values below
// are what an entry shows when its source is missing. Absent pictures give empty URLs, while an
// absent tone3000 origin leaves the key out altogether.
TEST(WebPedalEntry, aFolderWithOnlyItsRecordGetsTheDefaults) {
  WebHarness web;
  testsupport::WriteFile(web.PedalsFolder() / "Plain/config.json",
                         R"({"id":"p-1","name":"Plain","category":"Drive",
                             "knobs":[{"x":120,"y":30,"sz":40,"max":1}]})");
  web.Start();
  const json pedals = Pedals(web);
  ASSERT_EQ(pedals.size(), 1u);
  const json& entry = pedals[0];
  EXPECT_EQ(entry.at("index"), 0);
  EXPECT_EQ(entry.at("id"), "p-1");
  EXPECT_EQ(entry.at("slotIndex"), 0);
  EXPECT_EQ(entry.at("parameterIndex"), 0);
  EXPECT_EQ(entry.at("name"), "Plain");
  EXPECT_EQ(entry.at("manufacturer"), "ZELK AUDIO");
  EXPECT_EQ(entry.at("category"), "Drive");
  EXPECT_FALSE(entry.contains("tone3000"));
  EXPECT_EQ(entry.at("setupMode"), "advanced");
  EXPECT_EQ(entry.at("isFavorite"), false);
  for (const char* key :
       {"backgroundUrl", "thumbUrl", "knobUrl", "pedalBaseUrl", "pedalColourUrl", "pedalAddonsUrl"})
    EXPECT_EQ(entry.at(key), "") << key;
  EXPECT_EQ(entry.at("finish"), "satin");
  EXPECT_EQ(entry.at("pedalColourMode"), "solid");
  EXPECT_EQ(entry.at("pedalColourOpacity"), 1.0);
  for (const char* key :
       {"pedalBaseVisible", "pedalColourVisible", "pedalAddonsVisible", "pedalMirrorVisible"})
    EXPECT_EQ(entry.at(key), true) << key;
  EXPECT_EQ(entry.at("customLayers"), json::array());
  // Geometry 1 x 1: percentages are pixels times 100.
  const json& knob = entry.at("knobs").at(0);
  // With no picture to measure, x 120 becomes 120 / 1 * 100 = 12000; the size follows the same
  // rule, 40 giving 4000.
  EXPECT_EQ(knob.at("xPercent"), 12000.0);
  EXPECT_EQ(knob.at("yPercent"), 3000.0);
  EXPECT_EQ(knob.at("sizePercent"), 4000.0);
  EXPECT_EQ(knob.at("value"), 0.5);
  // The record names no parameter, and the first knob shows 1.
  EXPECT_EQ(knob.at("dawParameter"), 1);
}

// A thumb.png that is a copy of one of the pedal's pictures is the stand-in left when nothing
// drew the pedal: the page is given the picture instead, and draws the pedal on it.
TEST(WebPedalEntry, aThumbnailCopiedFromAPictureIsNotThePedalsOwn) {
  // The text after the header makes files of equal size differ in content. "the picture" and
  // "drawn pedal" both have 11 characters, so the third case can be told apart by its bytes alone,
  // and the fourth has the picture as its beginning but one byte more.
  const std::string picture = PngHeader(300, 200) + "the picture";
  const struct {
    const char* name;
    const char* pictureFile;
    std::string thumb;
    // Null means the thumbnail counts as the pedal's own and must be served itself.
    const char* shown;  // the key whose URL "thumbUrl" is
  } cases[] = {
      {"background copy", "background.png", picture, "backgroundUrl"},
      {"enclosure copy", "pedal-rohling.png", picture, "pedalBaseUrl"},
      {"same size, other bytes", "background.png", PngHeader(300, 200) + "drawn pedal", nullptr},
      {"longer", "pedal-rohling.png", picture + "!", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case gives each a fresh home, so no file or remembered answer carries
    // over.
    WebHarness web;
    const fs::path folder = web.PedalsFolder() / "Made";
    testsupport::WriteFile(folder / "config.json", R"({"name":"Made"})");
    testsupport::WriteFile(folder / c.pictureFile, picture);
    testsupport::WriteFile(folder / "thumb.png", c.thumb);
    web.Start();
    const json entry = Pedals(web).at(0);
    const std::string thumbUrl = entry.at("thumbUrl");
    if (c.shown) {
      EXPECT_EQ(thumbUrl, entry.at(c.shown));
      // Two empty URLs would also be equal, so the match above proves nothing without this.
      EXPECT_NE(thumbUrl, "");
    } else {
      EXPECT_NE(thumbUrl.find("/thumb.png?v="), std::string::npos) << thumbUrl;
    }
  }
}

// The answer is kept per pair of files between states, and asked again once either changes: a
// thumbnail drawn anew (same size, other bytes) is the pedal's own at the next state, and a
// copy again once it is one.
TEST(WebPedalEntry, aThumbnailRewrittenBetweenStatesIsJudgedAnew) {
  const std::string picture = PngHeader(300, 200) + "the picture";
  const std::string drawn = PngHeader(300, 200) + "drawn pedal";
  // If the sizes differed, the rewrite below could be noticed by size, and the test would no
  // longer cover the harder case.
  ASSERT_EQ(drawn.size(), picture.size());
  WebHarness web;
  const fs::path folder = web.PedalsFolder() / "Made";
  testsupport::WriteFile(folder / "config.json", R"({"name":"Made"})");
  testsupport::WriteFile(folder / "background.png", picture);
  testsupport::WriteFile(folder / "thumb.png", picture);
  web.Start();
  // Builds a whole new state at each call and tells whether the thumbnail URL names thumb.png
  // itself.
  const auto isOwn = [&] {
    return Pedals(web).at(0).at("thumbUrl").get<std::string>().find("/thumb.png?v=") !=
           std::string::npos;
  };
  EXPECT_FALSE(isOwn());
  // The repeated question must give the same result when the kept answer may be used.
  EXPECT_FALSE(isOwn());
  // Overwrites the file in place with the same number of bytes, so only content and file stamps
  // can reveal the change.
  testsupport::WriteFile(folder / "thumb.png", drawn);
  EXPECT_TRUE(isOwn());
  EXPECT_TRUE(isOwn());
  // Replaced by another file of the copy's bytes (as a save renames one into place).
  testsupport::WriteFile(folder / "new-thumb.png", picture);
  // The rename puts a different file under the old name without writing to thumb.png, so the
  // change must be noticed this way too.
  fs::rename(folder / "new-thumb.png", folder / "thumb.png");
  EXPECT_FALSE(isOwn());
}

// The origin is the middle of the 1500 x 1275 base picture, so a position becomes (x + 750) / 1500
// * 100 percent, and sizes are taken against the width. The fixture's -750 and 750 are therefore
// the left and right edges.
TEST(WebPedalEntry, quickPedalsMeasureOnTheirBaseAndPlaceControlsInPercent) {
  WebHarness web;
  const fs::path folder = web.PedalsFolder() / "Quick";
  testsupport::WriteFile(folder / "config.json", R"({
      "id":"q-1","manufacturer":"Maker","coord_origin":"center","knob_angle":0.3,
      "knobs":[
        {"x":0,"y":0,"sz":150,"min":0,"max":4,"daw_parameter":3,"knob_img":"k.png"},
        {"x":-750,"y":0,"sz":10,"min":0,"max":0.4,"is_toggle":true,"toggle_img_off":"wide.png",
         "led_img_off":"narrow.png","led_x":750,"led_y":-637,"led_sz":15},
        {"min":2,"max":2},
        {"min":0,"max":4,"is_virtual":true}],
      "texts":[{"text":"Gain","x":150,"y":0,"font_size":30,"colour":"80ff0000","bold":true}]})");
  testsupport::WriteFile(folder / "pedal-rohling.png", PngHeader(1500, 1275));
  testsupport::WriteFile(folder / "pedal-colour.png", PngHeader(1500, 1275));
  testsupport::WriteFile(folder / "k.png", PngHeader(10, 10));
  testsupport::WriteFile(folder / "wide.png", PngHeader(280, 200));
  testsupport::WriteFile(folder / "narrow.png", PngHeader(279, 200));
  Stompforge& engine = web.Start();
  // daw_parameter counts from 1 and knobValues from 0, so parameter 3 reads slot 2. The number
  // 0.25 is exact in a float and can be compared without tolerance.
  engine.knobValues[2].store(0.25f);
  const json entry = Pedals(web).at(0);

  EXPECT_EQ(entry.at("manufacturer"), "Maker");
  EXPECT_EQ(entry.at("setupMode"), "quick");
  EXPECT_EQ(entry.at("backgroundUrl"), "");
  const std::string base = entry.at("pedalBaseUrl");
  EXPECT_TRUE(base.starts_with("stompforge://") &&
              base.find("pedal-rohling.png?v=") != std::string::npos)
      << base;
  EXPECT_EQ(entry.at("thumbUrl"), base);  // no thumb.png: the geometry image
  EXPECT_NE(entry.at("pedalColourUrl"), "");
  EXPECT_EQ(entry.at("pedalAddonsUrl"), "");
  // The angle passes through a float, and 0.3f widened to double is not equal to 0.3.
  EXPECT_EQ(entry.at("knobAngle"), static_cast<double>(0.3f));

  const json& knobs = entry.at("knobs");
  ASSERT_EQ(knobs.size(), 4u);
  // x 0 gives 750 / 1500, y 0 gives 637.5 / 1275, both 50 percent; the size is 150 / 1500, or 10
  // percent.
  EXPECT_EQ(knobs[0].at("xPercent"), 50.0);
  EXPECT_EQ(knobs[0].at("yPercent"), 50.0);
  EXPECT_EQ(knobs[0].at("sizePercent"), 10.0);
  EXPECT_EQ(knobs[0].at("dawParameter"), 3);
  EXPECT_EQ(knobs[0].at("value"), 0.25);
  EXPECT_NE(knobs[0].at("knobUrl"), "");
  EXPECT_EQ(knobs[1].at("xPercent"), 0.0);
  EXPECT_EQ(knobs[1].at("ledXPercent"), 100.0);
  // The two pictures sit on either side of the sprite limit: 280 x 200 is a width of exactly 1.4
  // times the height and counts, 279 x 200 falls just short.
  EXPECT_EQ(knobs[1].at("toggleSprite"), true);  // 2800 >= 2800
  EXPECT_EQ(knobs[1].at("ledSprite"), false);    // 2790 < 2800
  EXPECT_EQ(knobs[1].at("ledOnUrl"), "");
  // In order: the range 0 to 4 has four steps; a toggle has one, even with a maximum of 0.4; equal
  // minimum and maximum leave none; a virtual knob has none despite its range of 4.
  const int steps[] = {4, 1, 0, 0};
  for (size_t k = 0; k < 4; k++) {
    EXPECT_EQ(knobs[k].at("stepCount"), steps[k]) << k;
    EXPECT_EQ(knobs[k].at("knobIndex"), k);
  }

  const json& text = entry.at("texts").at(0);
  // The record's colour is alpha first: "80ff0000" splits into 80, which is 128 of 255, and the
  // red ff0000.
  EXPECT_EQ(text.at("colour"), "#ff0000");
  EXPECT_EQ(text.at("alpha"), 128 / 255.0);
  // About 60 percent, but computed in float like this it need not equal the double 60.0, and the
  // comparison is exact.
  EXPECT_EQ(text.at("xPercent"), static_cast<double>((150.0f + 750.0f) / 1500.0f * 100.0f));
  // 30 / 1500 * 100 = 2; measured against the height of 1275 it would be about 2.35.
  EXPECT_EQ(text.at("fontSizePercent"), 2.0);
  EXPECT_EQ(text.at("fontSize"), 30);
  EXPECT_EQ(text.at("bold"), true);
  EXPECT_EQ(text.at("visible"), true);
}

// quicksetup.json is rewritten while the engine runs, so each state has to read it anew. Its
// presence is enough for the "quick" mode here, as config.json holds only a name.
TEST(WebPedalEntry, theQuickSetupRecordSetsTheLook) {
  WebHarness web;
  const fs::path folder = web.PedalsFolder() / "Look";
  testsupport::WriteFile(folder / "config.json", R"({"name":"Look"})");
  testsupport::WriteFile(folder / "layer.png", PngHeader(4, 4));
  Stompforge& engine = web.Start();
  struct Case {
    const char* record;
    const char* mode;
    double opacity;
  };
  // Opacity is a percentage held within 0 to 100 and shown as a fraction: 150 becomes 1.0, -20
  // becomes 0.0 and 40 becomes 0.4. Without a value it is 1.0, and in "solid" mode the 40 has no
  // effect.
  const Case cases[] = {
      {R"({"designMode":"picture","pictureOpacity":150})", "picture", 1.0},
      {R"({"designMode":"picture","pictureOpacity":-20})", "picture", 0.0},
      {R"({"designMode":"picture","pictureOpacity":40})", "picture", 0.4},
      {R"({"designMode":"picture"})", "picture", 1.0},
      {R"({"designMode":"solid","pictureOpacity":40})", "solid", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    testsupport::WriteFile(folder / "quicksetup.json", c.record);
    const json entry = Pedals(web).at(0);
    EXPECT_EQ(entry.at("setupMode"), "quick");
    EXPECT_EQ(entry.at("pedalColourMode"), c.mode);
    EXPECT_EQ(entry.at("pedalColourOpacity"), c.opacity);
  }
  // Covers each source a layer image can have: an address in either of two keys, a file that
  // exists, and a file that does not. The number 7 and the empty object test the handling of odd
  // list items.
  testsupport::WriteFile(folder / "quicksetup.json", R"({
      "finish":"gloss","advancedVisibility":{"fill":false,"mirror":false},
      "advancedLayers":{"images":[
        {"id":"a","sourceUrl":"data:x"},{"id":"b","imageSource":"data:y"},
        {"id":"c","imageFile":"layer.png"},{"id":"d","imageFile":"gone.png"},7,{}]}})");
  const json entry = Pedals(web).at(0);
  EXPECT_EQ(entry.at("finish"), "gloss");
  // The record says nothing about the base, so it stays visible; "fill" controls the colour layer.
  EXPECT_EQ(entry.at("pedalBaseVisible"), true);
  EXPECT_EQ(entry.at("pedalColourVisible"), false);
  EXPECT_EQ(entry.at("pedalMirrorVisible"), false);
  const json& layers = entry.at("customLayers");
  // Six items give five layers: the 7 is dropped because it is no object, while {} is kept with an
  // empty id and URL.
  ASSERT_EQ(layers.size(), 5u);
  EXPECT_EQ(layers[0], json({{"id", "a"}, {"sourceUrl", "data:x"}}));
  EXPECT_EQ(layers[1], json({{"id", "b"}, {"sourceUrl", "data:y"}}));
  EXPECT_TRUE(layers[2].at("sourceUrl").get<std::string>().starts_with("stompforge://"));
  // A missing file keeps its layer in the list with an empty URL, so the layers after it do not
  // move up.
  EXPECT_EQ(layers[3], json({{"id", "d"}, {"sourceUrl", ""}}));
  EXPECT_EQ(layers[4], json({{"id", ""}, {"sourceUrl", ""}}));
  (void)engine;
}

// Wrong types must neither throw nor remove the pedal. The first record is an object with several
// fields of the wrong type; the other two are valid JSON but not objects.
TEST(WebPedalEntry, aBrokenQuickSetupRecordGivesDefaultsNotABlankPage) {
  WebHarness web;
  const fs::path folder = web.PedalsFolder() / "Broken";
  testsupport::WriteFile(folder / "config.json", R"({"name":"Broken"})");
  web.Start();
  const char* records[] = {
      R"({"finish":3,"designMode":"picture","pictureOpacity":"50","advancedVisibility":[1],
          "advancedLayers":{"images":[{"id":4,"sourceUrl":"data:x"}]}})",
      "[1,2]",
      "null",
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    testsupport::WriteFile(folder / "quicksetup.json", record);
    // Capturing starts after the record is written and ends right after the state is built, so the
    // log holds only what that request printed. GoogleTest allows one stderr capture at a time, so
    // each must be collected before the next round.
    testing::internal::CaptureStderr();
    const json entry = Pedals(web).at(0);
    const std::string log = testing::internal::GetCapturedStderr();
    // One line per state, even for the first record with its several bad fields.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(entry.at("finish"), "satin");
    // The string "50" is not read as a number; the layer gets full opacity instead of 0.5.
    EXPECT_EQ(entry.at("pedalColourOpacity"), 1.0);
    EXPECT_EQ(entry.at("pedalBaseVisible"), true);
  }
  // After all the bad records the pedal is still listed.
  EXPECT_EQ(Pedals(web).size(), 1u);
}

TEST(WebPedalEntry, favouritesAndOriginsAreShown) {
  WebHarness web;
  testsupport::WriteFile(web.PedalsFolder() / "A/config.json", R"({"name":"Amp"})");
  testsupport::WriteFile(web.PedalsFolder() / "B/config.json",
                         R"({"name":"Boost","tone3000":{"id":"77","title":"Boost capture",
                             "url":"https://example.com/t/77"}})");
  // "boost" differs from the pedal name "Boost" only in case, which is enough not to match.
  testsupport::WriteFile(web.SettingsFile(), R"({"favorites":["Amp","boost"]})");
  web.Start();
  const json pedals = Pedals(web);
  ASSERT_EQ(pedals.size(), 2u);
  EXPECT_EQ(pedals[0].at("name"), "Amp");
  EXPECT_EQ(pedals[0].at("isFavorite"), true);
  EXPECT_FALSE(pedals[0].contains("tone3000"));
  EXPECT_EQ(pedals[1].at("isFavorite"), false);  // byte for byte
  EXPECT_EQ(pedals[1].at("tone3000").at("title"), "Boost capture");
  // The origin record has no creator, and the entry shows an empty text rather than leaving the
  // key out.
  EXPECT_EQ(pedals[1].at("tone3000").at("creator"), "");

  // A record without a name shows its id, and the favourite test uses it.
  PedalDefinition unnamed;
  unnamed.id = "id-a";
  unnamed.folder = web.PedalsFolder() / "A";
  webbridge::StateReader reader{json::object()};
  const json entry =
      webbridge::MakePedalEntry(3, unnamed, {"Amp", "id-a"}, std::array<float, 8>{}, reader);
  EXPECT_EQ(entry.at("name"), "id-a");
  EXPECT_EQ(entry.at("isFavorite"), true);
  // The index is the one handed in, not a position worked out from the folder.
  EXPECT_EQ(entry.at("index"), 3);
}

// A large document: 30 pedals with 5 knobs and 8 texts each make 150 knobs and 240 texts in one
// script. If it were cut short, its JSON would no longer parse and the strict reading in Call
// would fail.
TEST(WebPedalEntry, thirtyFullPedalsPassWhole) {
  WebHarness web;
  std::string knobs = "[";
  for (int k = 0; k < 5; k++)
    knobs += std::string(k ? "," : "") + R"({"label":"K","knob_img":"k.png"})";
  knobs += "]";
  std::string texts = "[";
  for (int t = 0; t < 8; t++) texts += std::string(t ? "," : "") + R"({"text":"Text \u00e9"})";
  texts += "]";
  for (int p = 0; p < 30; p++) {
    const fs::path folder = web.PedalsFolder() / ("Pedal " + std::to_string(p));
    testsupport::WriteFile(folder / "config.json", R"({"name":"Pedal )" + std::to_string(p) +
                                                       R"(","knobs":)" + knobs + R"(,"texts":)" +
                                                       texts + "}");
    testsupport::WriteFile(folder / "background.png", PngHeader(800, 600));
    testsupport::WriteFile(folder / "k.png", PngHeader(50, 50));
  }
  web.Start();
  const json pedals = Pedals(web);
  // Stops here on a wrong count, since the loop below would pass on an empty list.
  ASSERT_EQ(pedals.size(), 30u);
  for (const json& entry : pedals) {
    EXPECT_EQ(entry.at("knobs").size(), 5u);
    EXPECT_EQ(entry.at("texts").size(), 8u);
    // The escape comes back as the letter's two UTF-8 bytes, C3 A9; checking the last text also
    // shows that the list arrived to its end.
    EXPECT_EQ(entry.at("texts").at(7).at("text"), "Text \xC3\xA9");
  }
}

}  // namespace
