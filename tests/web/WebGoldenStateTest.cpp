// The whole state document of a small program folder, as the page receives it, against the
// checked-in text in golden/state.json. Modification stamps and the temporary home are
// masked. After an intended change of the document, run this test with
// STOMPFORGE_WRITE_GOLDEN=1 to rewrite the file, and review the difference.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "base/UrlText.h"
#include "tests/web/WebHarness.h"

namespace {

namespace fs = std::filesystem;
using webtest::PngHeader;
using webtest::WebHarness;

const fs::path kGoldenFile = fs::path(STOMPFORGE_SOURCE_DIR) / "tests/web/golden/state.json";

// A PNG signature and header: all the state reads of an image.
void WriteProgramFolder(const WebHarness& web) {
  const fs::path pedals = web.PedalsFolder();
  // A pedal placed on its background, with a sprite knob, a plain knob and a text.
  testsupport::WriteFile(pedals / "Classic Drive/config.json", R"({
      "id": "golden-drive", "name": "Classic Drive", "manufacturer": "Bench Works",
      "category": "Overdrive",
      "knobs": [
        {"label": "Drive", "x": 200, "y": 150, "sz": 80, "min": 0, "max": 10,
         "daw_parameter": 1, "knob_img": "knob.png"},
        {"label": "Level", "x": 600, "y": 150, "sz": 80, "min": 0, "max": 1,
         "daw_parameter": 2}],
      "texts": [{"text": "Gain \u00fc", "x": 400, "y": 500, "font_size": 24,
                 "colour": "ff202020"}]})");
  testsupport::WriteFile(pedals / "Classic Drive/background.png", PngHeader(800, 600));
  testsupport::WriteFile(pedals / "Classic Drive/knob.png", PngHeader(64, 6400));
  testsupport::WriteFile(pedals / "Classic Drive/thumb.png", PngHeader(160, 120));
  // A quick-setup pedal from downloaded captures, with a toggle and its own look.
  testsupport::WriteFile(pedals / "Quick Fuzz/config.json", R"({
      "id": "golden-fuzz", "name": "Quick Fuzz", "coord_origin": "center", "knob_angle": 0.3,
      "tone3000": {"id": "42", "title": "Fuzz captures", "url": "https://example.com/t/42"},
      "knobs": [
        {"label": "Fuzz", "x": -300, "y": 0, "sz": 150, "min": 0, "max": 4, "daw_parameter": 1},
        {"label": "Mode", "x": 300, "y": 0, "sz": 100, "min": 0, "max": 1, "is_toggle": true,
         "daw_parameter": 3}]})");
  testsupport::WriteFile(pedals / "Quick Fuzz/pedal-rohling.png", PngHeader(1500, 1275));
  testsupport::WriteFile(pedals / "Quick Fuzz/pedal-colour.png", PngHeader(1500, 1275));
  testsupport::WriteFile(pedals / "Quick Fuzz/quicksetup.json",
                         R"({"designMode": "picture", "pictureOpacity": 40, "finish": "gloss"})");

  testsupport::WriteFile(web.SettingsFile(), R"({
      "favorites": ["Quick Fuzz"], "accentColor": "amber", "noticeConsent": "granted",
      "dismissedNewsIds": ["n1"]})");
  const fs::path library = web.home() / ".local/share/Stompforge/Control Assets";
  testsupport::WriteFile(library / "knob/Chrome.png", PngHeader(48, 48));
  testsupport::WriteFile(library / "led/Red.png", PngHeader(16, 16));
}

// The state text with the temporary home and every modification stamp masked.
std::string Masked(std::string text, const fs::path& home) {
  for (const std::string& form : {home.string(), basetext::PercentEncodePath(home.string())}) {
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at))
      text.replace(at, form.size(), "$HOME");
  }
  return std::regex_replace(text, std::regex(R"(\?v=[0-9A-F]+)"), "?v=STAMP");
}

TEST(WebGoldenState, aSmallProgramFolderGivesTheCheckedInDocument) {
  WebHarness web;
  WriteProgramFolder(web);
  Stompforge& engine = web.Start();
  engine.activePedalIndex.store(1);
  engine.modelSize.store(0.3f);
  engine.inputGainDb.store(-2.5f);
  engine.knobValues[0].store(0.7f);
  engine.knobValues[2].store(1.0f);

  web.Send(R"({"name":"getState"})");
  const std::vector<std::string> scripts = web.TakeRaw();
  ASSERT_EQ(scripts.size(), 1u);
  const std::string prefix = "window.__StompforgeStateChanged(";
  ASSERT_TRUE(scripts[0].starts_with(prefix) && scripts[0].ends_with(");"));
  const std::string document = Masked(
      scripts[0].substr(prefix.size(), scripts[0].size() - prefix.size() - 2), web.home().path());

  if (std::getenv("STOMPFORGE_WRITE_GOLDEN")) testsupport::WriteFile(kGoldenFile, document + "\n");
  const std::string golden = testsupport::ReadFile(kGoldenFile);
  ASSERT_FALSE(golden.empty()) << "missing " << kGoldenFile;
  const std::string expected = golden.substr(0, golden.find_last_not_of('\n') + 1);
  if (document != expected) {
    size_t at = 0;
    while (at < document.size() && at < expected.size() && document[at] == expected[at]) at++;
    const size_t from = at < 60 ? 0 : at - 60;
    ADD_FAILURE() << "the document differs from " << kGoldenFile << " at byte " << at
                  << "\n  written:  ..." << document.substr(from, 160) << "\n  expected: ..."
                  << expected.substr(from, 160);
  }
}

}  // namespace
