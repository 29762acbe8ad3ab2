// An imported pedal (config.json, background.png and captures, no setup record) edited and
// saved through the page's requests: its look stays its own background unless the form gives
// it a colour layer or an enclosure.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pedal/StompforgeFileUtils.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/SaveSetupFixture.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using nlohmann::json;
using savetest::DataUrl;
using savetest::Png;
using testsupport::ReadFile;

const std::string kBackground = Png(1000, 800, "own background");

void WriteImportedPedal(AuthoringRig& rig) {
  const fs::path folder = rig.web.PedalsFolder() / "Imported";
  testsupport::WriteFile(folder / "config.json", R"({"id": "imported", "name": "Imported",
  "knobs": [{"label": "Gain", "key": "Gain", "x": 250, "y": 400, "sz": 100}]})");
  testsupport::WriteFile(folder / "background.png", kBackground);
  testsupport::WriteFile(folder / "NAM/Gain_1.nam", "{}");
  testsupport::WriteFile(folder / "NAM/Gain_5.nam", "{}");
}

// What the editor sends for the pedal with its name changed, its knob where it was, and the
// given pictures.
json EditRequest(const fs::path& folder, const json& pictures) {
  json visual = {{"knobs", {{{"xPercent", 25}, {"yPercent", 50}, {"sizePercent", 10}}}},
                 {"texts", json::array()}};
  visual.update(pictures);
  return {{"slotIndex", 0},
          {"name", "Renamed"},
          {"category", "Drive"},
          {"namFolder", (folder / "NAM").string()},
          {"mappingRows", json::array()},
          {"finish", "satin"},
          {"designMode", "solid"},
          {"advancedLayers", {{"images", json::array()}}},
          {"remapControls", false},
          {"visualState", visual}};
}

TEST(ImportedLookSave, ThePedalKeepsItsOwnLookUnlessTheFormGivesItOne) {
  const struct {
    const char* name;
    json pictures;
    bool hasColour;
    bool hasEnclosure;
  } cases[] = {
      {"no look change", json::object(), false, false},
      {"a colour chosen", {{"pedalColourDataUrl", DataUrl(Png(600, 510, "red"))}}, true, false},
      {"an enclosure chosen",
       {{"enclosureImageDataUrl", DataUrl(Png(600, 510, "box"))},
        {"pedalColourDataUrl", DataUrl(Png(600, 510, "red"))}},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthoringRig rig;
    WriteImportedPedal(rig);
    rig.Start();
    const fs::path folder = rig.web.PedalsFolder() / "Imported";
    const std::string backgroundUrl = StompforgeFileUtils::FileWebUrl(folder / "background.png");
    ASSERT_EQ(rig.Ask("getState", {})["pedals"][0]["setupMode"], "advanced");

    // Saved twice: the second save finds the setup record the first one wrote.
    json state;
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(rig.Ask("getPedalSetup", {0}).contains("setup"));
      state = rig.Ask("updatePedalSetup", {EditRequest(folder, c.pictures)});
      ASSERT_TRUE(authoringtest::IsWholeState(state)) << state.dump();
    }

    const json& entry = state["pedals"][0];
    EXPECT_EQ(entry["name"], "Renamed");
    EXPECT_EQ(entry["backgroundUrl"], backgroundUrl);
    EXPECT_EQ(ReadFile(folder / "background.png"), kBackground);
    EXPECT_EQ(entry["pedalColourUrl"] != "", c.hasColour);
    EXPECT_EQ(fs::exists(folder / "pedal-colour.png"), c.hasColour);
    EXPECT_EQ(entry["pedalBaseUrl"] != "", c.hasEnclosure);
    EXPECT_EQ(entry["customLayers"], json::array());
    ASSERT_EQ(entry["knobs"].size(), 1u);
    EXPECT_DOUBLE_EQ(entry["knobs"][0]["xPercent"].get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(entry["knobs"][0]["yPercent"].get<double>(), 50.0);

    // Readers of config.json draw a "quick" pedal from its colour layer and enclosure.
    const json config = json::parse(ReadFile(folder / "config.json"));
    EXPECT_EQ(config.value("setup_mode", "none"), c.hasColour ? "quick" : "none");
  }
}

}  // namespace
