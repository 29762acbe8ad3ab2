// Records the bridge's real answers to the requests the page tests make, on fixture pedals,
// into the file named on the command line: the page tests then answer the page with them. The
// pedal folders are copied into the folder named second, where the page tests serve the
// state's stompforge:// images from.
#include <gdk-pixbuf/gdk-pixbuf.h>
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

// Filled by main before the tests run, because a gtest test body takes no arguments. Empty means
// no output file was named, which stops the test at its first line.
std::string g_outputPath;
// Optional: when empty, no folders are copied. When set, whatever is at this path is deleted
// first, so it must hold nothing that should be kept.
std::string g_imagesPath;

// A whole image of one colour, so that the browser draws it where the page shows it.
void WritePng(const std::filesystem::path& path, int width, int height, guint32 rgba) {
  std::filesystem::create_directories(path.parent_path());
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  ASSERT_NE(picture, nullptr);
  // The fill colour is read as red, green, blue, alpha from the high byte down: 0x3c465aff is red
  // 0x3c, green 0x46, blue 0x5a, opaque.
  gdk_pixbuf_fill(picture, rgba);
  // The result is kept until the picture is released, since a failing ASSERT returns from the
  // function at once.
  const gboolean saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  ASSERT_TRUE(saved) << path;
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
  WritePng(drive / "background.png", 1500, 1275, 0x3c465aff);
  WritePng(drive / "knob.png", 100, 100, 0xe6e6e6ff);
  WritePng(drive / "toggle.png", 200, 100, 0xc8c8c8ff);
  WritePng(drive / "led.png", 80, 40, 0xff2828ff);
  const std::filesystem::path fuzz = pedals / "Blue Fuzz";
  testsupport::WriteFile(fuzz / "config.json",
                         R"({"id":"blue","name":"Blue Fuzz","coord_origin":"center",
                             "tone3000":{"id":"t-7","title":"Blue","creator":"maker","license":"CC"},
                             "knobs":[{"label":"Fuzz","x":0,"y":0,"sz":200,"daw_parameter":1}]})");
  WritePng(fuzz / "pedal-rohling.png", 1500, 1275, 0x2a4a8aff);
  testsupport::WriteFile(fuzz / "quicksetup.json", R"({"finish":"gloss","designMode":"solid"})");
  // No picture at all: its positions are measured on a 1 x 1 picture.
  testsupport::WriteFile(pedals / "Grey Box" / "config.json",
                         R"({"id":"grey","name":"Grey Box",
                             "knobs":[{"label":"Drive","x":300,"y":400,"sz":150,"daw_parameter":1},
                                      {"label":"Tone","x":700,"y":400,"sz":150,"daw_parameter":2,"max":10},
                                      {"label":"Bright","x":1000,"y":400,"sz":80,"daw_parameter":3,"toggle":true}],
                             "texts":[{"text":"GREY BOX","x":500,"y":900,"font_size":60,"colour":"ff000000"}]})");
}

TEST(RecordPageReplies, theBridgeAnswersThePagesRequests) {
  ASSERT_FALSE(g_outputPath.empty()) << "usage: record_page_replies OUTPUT.json [IMAGES_FOLDER]";
  WebHarness web;
  // A failed ASSERT in WritePng leaves only WritePng, and WritePedals would carry on; this wrapper
  // ends the test instead. The pedals are written before Start so that they are on disk when the
  // harness starts.
  ASSERT_NO_FATAL_FAILURE(WritePedals(web.PedalsFolder()));
  web.Start();
  // The calls go to one harness in this order, so getState is recorded before the calls that
  // select a pedal or change values. In braces {1} becomes the JSON array [1], but {} would become
  // null, hence json::array() for no parameters.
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
  // Raised before each use: the first call carries 101, the eighth 108. Each answer must bring
  // back its own number.
  int resultId = 100;
  for (const auto& [name, params] : calls) {
    const json call = {{"name", name}, {"resultId", ++resultId}, {"params", params}};
    const webtest::PageScript answer = web.Call(call.dump());
    ASSERT_EQ(answer.kind, webtest::PageScript::kResolve) << name;
    ASSERT_EQ(answer.resultId, resultId) << name;
    // Keyed by request name, so a second call of the same name would replace the first one's
    // answer.
    replies[name] = answer.value;
  }
  // One entry for each folder from WritePedals. A missing list would read as null, of size 0, and
  // fail here too.
  ASSERT_EQ(replies["getState"]["pedals"].size(), 3u);
  std::ofstream out(g_outputPath, std::ios::binary | std::ios::trunc);
  out << replies.dump();
  ASSERT_TRUE(out.good());
  if (!g_imagesPath.empty()) {
    // Cleared first, because copy without an overwrite option raises an error on a file that
    // already exists, and pedals of an earlier run would otherwise stay.
    std::filesystem::remove_all(g_imagesPath);
    std::filesystem::copy(web.PedalsFolder(), g_imagesPath, std::filesystem::copy_options::recursive);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own --gtest_ flags out of argv, so the positions count
  // only what is left.
  if (argc > 1) g_outputPath = argv[1];
  if (argc > 2) g_imagesPath = argv[2];
  return RUN_ALL_TESTS();
}
