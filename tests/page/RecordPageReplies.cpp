// Records the bridge's real answers to the requests the page tests make, on fixture pedals,
// into the file named on the command line: the page tests then answer the page with them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/web/WebHarness.h"

namespace {

using nlohmann::json;
using webtest::WebHarness;

std::string g_outputPath;

// A PNG signature and header: the state reads only the size.
std::string Png(uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  return bytes;
}

void WritePedals(const std::filesystem::path& pedals) {
  const std::filesystem::path drive = pedals / "Amber Drive";
  testsupport::WriteFile(drive / "config.json",
                         R"({"id":"amber","name":"Amber Drive","manufacturer":"Fixture","category":"Drive",
                             "knobs":[{"label":"Gain","x":300,"y":500,"sz":200,"daw_parameter":1,"knob_img":"knob.png"},
                                      {"label":"Voice","x":900,"y":500,"sz":120,"daw_parameter":2,"max":4},
                                      {"label":"Boost","x":1200,"y":500,"sz":120,"daw_parameter":3,"toggle":true,
                                       "toggle_img_off":"toggle.png","led_img_off":"led.png","led_x":1200,"led_y":200,"led_sz":40}],
                             "texts":[{"text":"AMBER","x":750,"y":1100,"font_size":80,"colour":"ffffffff"}]})");
  testsupport::WriteFile(drive / "background.png", Png(1500, 1275));
  testsupport::WriteFile(drive / "knob.png", Png(100, 100));
  testsupport::WriteFile(drive / "toggle.png", Png(200, 100));
  testsupport::WriteFile(drive / "led.png", Png(80, 40));
  const std::filesystem::path fuzz = pedals / "Blue Fuzz";
  testsupport::WriteFile(fuzz / "config.json",
                         R"({"id":"blue","name":"Blue Fuzz","coord_origin":"center",
                             "tone3000":{"id":"t-7","title":"Blue","creator":"maker","license":"CC"},
                             "knobs":[{"label":"Fuzz","x":0,"y":0,"sz":200,"daw_parameter":1}]})");
  testsupport::WriteFile(fuzz / "pedal-rohling.png", Png(1500, 1275));
  testsupport::WriteFile(fuzz / "quicksetup.json", R"({"finish":"gloss","designMode":"solid"})");
}

TEST(RecordPageReplies, theBridgeAnswersThePagesRequests) {
  ASSERT_FALSE(g_outputPath.empty()) << "usage: record_page_replies OUTPUT.json";
  WebHarness web;
  WritePedals(web.PedalsFolder());
  web.Start();
  const std::vector<std::pair<std::string, json>> calls = {
      {"getState", json::array()},
      {"selectPedal", {1}},
      {"setKnobValue", {0, 0, 0.51}},
      {"setModelSize", {50}},
      {"setInputGainDb", {6}},
      {"setOutputGainDb", {-12.5}},
      {"setOutputMuted", {false}},
      {"toggleFavorite", {"Amber Drive"}},
  };
  json replies = json::object();
  int resultId = 100;
  for (const auto& [name, params] : calls) {
    const json call = {{"name", name}, {"resultId", ++resultId}, {"params", params}};
    const webtest::PageScript answer = web.Call(call.dump());
    ASSERT_EQ(answer.kind, webtest::PageScript::kResolve) << name;
    ASSERT_EQ(answer.resultId, resultId) << name;
    replies[name] = answer.value;
  }
  ASSERT_EQ(replies["getState"]["pedals"].size(), 2u);
  std::ofstream out(g_outputPath, std::ios::binary | std::ios::trunc);
  out << replies.dump();
  ASSERT_TRUE(out.good());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_outputPath = argv[1];
  return RUN_ALL_TESTS();
}
