// What a save or a quick setup stores is bounded: "quicksetup.json" and "config.json" hold at
// most 1 MiB each as written (indented, after a save merged the request into the old record),
// and a layer picture is written only when it is a PNG or JPEG picture of a usable size. Every
// refusal is one sentence, with the Pedals folder as it was.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "authoring/LayerImages.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/authoring/SaveSetupFixture.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using savetest::DataUrl;
using savetest::Jpeg;
using savetest::Png;
using testsupport::ReadFile;

constexpr size_t kRecordBound = size_t{1} << 20;
const json kTooLarge = {{"error", "The pedal setup is larger than 1 MiB and cannot be stored."}};
const json kNotAPicture = {{"error", "An advanced image layer is not a PNG or JPEG picture."}};
const json kPictureTooLarge = {
    {"error",
     "An advanced image layer is larger than 16 MiB, 32 megapixels or 16384 pixels a side."}};

json Layers(const std::string& source) {
  return {{"images", {{{"imageSource", source}, {"name", "L0"}}}}};
}

// A value whose compact text is small but whose indented text is not: 61 levels of arrays
// around 12,000 numbers, each written on a line of its own 122 blanks in.
json DeepArray() {
  json value = json::array();
  for (int i = 0; i < 12000; ++i) value.push_back(0);
  for (int i = 0; i < 60; ++i) value = json::array({value});
  return value;
}

// The same setup through both requests: a save of Alpha (list position 0), and a new pedal.
struct Requests {
  AuthoringRig rig;
  int created = 0;
  Requests() {
    savetest::WriteAlphaAndBeta(rig);
    rig.Start();
  }
  json Save(json request) {
    request["slotIndex"] = 0;
    return rig.Ask("updatePedalSetup", {request}, "id-a");
  }
  json Create(json request) {
    request["name"] = "New " + std::to_string(++created);
    request["namFolder"] = rig.source.string();
    return rig.Ask("quickSetupPedal", {request});
  }
  fs::path Folder(const char* name) const { return rig.web.PedalsFolder() / name; }
};

TEST(StoredSetupBound, EveryWayPastTheBoundIsRefusedByBothRequests) {
  Requests requests;
  const World before = requests.rig.Look();
  const struct {
    const char* what;
    json request;
    json error;
  } cases[] = {
      {"a layer source that is no data URL",
       {{"advancedLayers", Layers(std::string(kRecordBound, 'A'))}},
       kTooLarge},
      {"a deep array, small as compact text", {{"deep", DeepArray()}}, kTooLarge},
      {"a long text of the pedal",
       {{"visualState", {{"texts", {{{"text", std::string(kRecordBound, 'x')}}}}}}},
       kTooLarge},
      {"a layer of bytes that are no picture",
       {{"advancedLayers", Layers(DataUrl(std::string(1000, '\0')))}},
       kNotAPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.request.dump().size(), 2 * kRecordBound);
    EXPECT_EQ(requests.Save(c.request), c.error);
    EXPECT_EQ(requests.rig.Look(), before);
    EXPECT_EQ(requests.Create(c.request), c.error);
    EXPECT_EQ(requests.rig.Look(), before);
  }
  // The pedal's other pictures get the layers' check, each with its own refusal: a picture of
  // 30000 x 30000 pixels is a few hundred bytes of PNG, and 900 megapixels for the page.
  const json kOtherTooLarge = {
      {"error",
       "A picture of the pedal is larger than 16 MiB, 32 megapixels or 16384 pixels a side."}};
  const json kOtherNotAPicture = {{"error", "A picture of the pedal is not a PNG or JPEG picture."}};
  const std::string huge = DataUrl(Png(5, 5, std::string(size_t{16} << 20, 'x')));
  const std::string tooManyPixels = DataUrl(Png(30000, 30000, "rest"));
  for (const char* key :
       {"pedalColourDataUrl", "knobStyleDataUrl", "toggleStyleDataUrl", "ledStyleDataUrl",
        "thumbnailDataUrl", "enclosureImageDataUrl", "fillImageDataUrl"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(requests.Save({{"visualState", {{key, tooManyPixels}}}}), kOtherTooLarge);
    EXPECT_EQ(requests.rig.Look(), before);
    EXPECT_EQ(requests.Create({{"visualState", {{key, tooManyPixels}}}}), kOtherTooLarge);
    EXPECT_EQ(requests.rig.Look(), before);
  }
  EXPECT_EQ(requests.Save({{"visualState", {{"enclosureImageDataUrl", DataUrl(Jpeg(16385, 2))}}}}),
            kOtherTooLarge);
  EXPECT_EQ(requests.Create({{"visualState", {{"knobStyleDataUrl", DataUrl("GIF89a\x05\x00")}}}}),
            kOtherNotAPicture);
  EXPECT_EQ(requests.rig.Look(), before);
  EXPECT_EQ(requests.Save({{"visualState", {{"knobStyleDataUrl", huge}}}}), kOtherTooLarge);
  EXPECT_EQ(requests.rig.Look(), before);
}

// The bound holds for the file as a save leaves it: the old record's members count too, and so
// does the indent, up to the last byte.
TEST(StoredSetupBound, ASaveCountsWhatItMergesAsTheFileIsWritten) {
  Requests requests;
  const fs::path a = requests.Folder("a");
  const json kept = {{"finish", "matte"}, {"namFolder", (a / "NAM").string()}};
  json empty = kept;
  empty["extra"] = "";
  const size_t room = kRecordBound - empty.dump(2, ' ', false).size();

  ASSERT_TRUE(authoringtest::IsWholeState(requests.Save({{"extra", std::string(room, 'x')}})));
  EXPECT_EQ(fs::file_size(a / "quicksetup.json"), kRecordBound);
  const World before = requests.rig.Look();
  EXPECT_EQ(requests.Save({{"extra", std::string(room + 1, 'x')}}), kTooLarge);
  EXPECT_EQ(requests.rig.Look(), before);
  // A second key of half the room each time: the first save fits, the second not.
  ASSERT_TRUE(authoringtest::IsWholeState(requests.Save({{"extra", ""}})));
  ASSERT_TRUE(authoringtest::IsWholeState(requests.Save({{"one", std::string(room / 2, 'x')}})));
  const World half = requests.rig.Look();
  EXPECT_EQ(requests.Save({{"two", std::string(room / 2 + 16, 'x')}}), kTooLarge);
  EXPECT_EQ(requests.rig.Look(), half);
}

TEST(StoredSetupBound, ALayerPictureIsWrittenOnlyWhenItIsAPictureOfAUsableSize) {
  Requests requests;
  const struct {
    const char* what;
    std::string bytes;
    json error;  // null: written
  } cases[] = {
      {"a PNG", Png(1500, 1275, "rest"), nullptr},
      {"a JPEG", Jpeg(640, 480), nullptr},
      {"a camera's 24 megapixels", Jpeg(6000, 4000), nullptr},
      {"no picture at all", std::string(23, '\0'), kNotAPicture},
      {"a PNG signature alone", Png(5, 5).substr(0, 8), kNotAPicture},
      {"a PNG of no width", Png(0, 5), kNotAPicture},
      {"a JPEG whose data comes before its frame",
       std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + Jpeg(5, 5).substr(2), kNotAPicture},
      {"a GIF", "GIF89a\x05\x00\x05\x00", kNotAPicture},
      {"too wide", Png(16385, 1), kPictureTooLarge},
      {"too many pixels", Png(6000, 6000), kPictureTooLarge},
      {"a JPEG of too many pixels", Jpeg(65535, 65535), kPictureTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json request = {{"advancedLayers", Layers(DataUrl(c.bytes))}};
    const World before = requests.rig.Look();
    if (!c.error.is_null()) {
      EXPECT_EQ(requests.Save(request), c.error);
      EXPECT_EQ(requests.Create(request), c.error);
      EXPECT_EQ(requests.rig.Look(), before);
      continue;
    }
    // Both write the picture as a file the record names, not into the record, under the
    // extension of what it is; the saved pedal's earlier layer went with it.
    const std::string extension = c.bytes[0] == '\xFF' ? ".jpg" : ".png";
    ASSERT_TRUE(authoringtest::IsWholeState(requests.Save(request)));
    const json saved = json::parse(ReadFile(requests.Folder("a") / "quicksetup.json"));
    const std::string file = saved["advancedLayers"]["images"][0]["imageFile"];
    EXPECT_TRUE(file.starts_with("advanced-layer-") && file.ends_with(extension)) << file;
    EXPECT_EQ(ReadFile(requests.Folder("a") / file), c.bytes);
    EXPECT_EQ(saved["advancedLayers"],
              json({{"images", {{{"imageFile", file}, {"name", "L0"}}}}}));
    size_t layerFiles = 0;
    for (const auto& entry : fs::directory_iterator(requests.Folder("a")))
      layerFiles += entry.path().filename().string().starts_with("advanced-layer-");
    EXPECT_EQ(layerFiles, 1u);
    ASSERT_TRUE(authoringtest::IsWholeState(requests.Create(request)));
    const fs::path created = requests.Folder(("New " + std::to_string(requests.created)).c_str());
    const json layer = {{"imageFile", "advanced-layer-0" + extension}, {"name", "L0"}};
    EXPECT_EQ(ReadFile(created / ("advanced-layer-0" + extension)), c.bytes);
    EXPECT_EQ(json::parse(ReadFile(created / "quicksetup.json"))["advancedLayers"],
              json({{"images", {layer}}}));
  }
  // The byte bound, checked alone: through a request each would cost seconds.
  const auto refusal = [](const std::string& bytes) {
    const char* sentence = authoring::LayerImageRefusal(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return sentence ? json({{"error", sentence}}) : json();
  };
  constexpr size_t kMaxBytes = size_t{16} << 20;
  EXPECT_EQ(refusal(Png(5, 5, std::string(kMaxBytes - 24, 'p'))), json());
  EXPECT_EQ(refusal(Png(5, 5, std::string(kMaxBytes - 23, 'p'))), kPictureTooLarge);
}

// A real JPEG of the given size, one colour.
std::string DecodableJpeg(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366CCFFu);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// A JPEG sent for a picture the pedal names ".png" is stored as a PNG of its pixels, so that the
// file says what it holds (layers keep their own ".jpg" names); one that does not decode is
// refused, with nothing stored.
TEST(StoredSetupBound, AJpegSentForAPngNamedPictureIsStoredAsAPng) {
  Requests requests;
  const std::string jpeg = DecodableJpeg(300, 200);
  const struct {
    const char* key;
    const char* file;
  } pictures[] = {{"enclosureImageDataUrl", "pedal-rohling.png"},
                  {"fillImageDataUrl", "custom-picture.png"},
                  {"pedalColourDataUrl", "pedal-colour.png"},
                  {"knobStyleDataUrl", "knob.png"},
                  {"toggleStyleDataUrl", "toggle.png"},
                  {"ledStyleDataUrl", "led.png"},
                  {"thumbnailDataUrl", "thumb.png"}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.key);
    const json request = {{"visualState", {{picture.key, DataUrl(jpeg)}}}};
    ASSERT_TRUE(authoringtest::IsWholeState(requests.Save(request)));
    ASSERT_TRUE(authoringtest::IsWholeState(requests.Create(request)));
    const fs::path created = requests.Folder(("New " + std::to_string(requests.created)).c_str());
    for (const fs::path& folder : {requests.Folder("a"), created}) {
      const std::string stored = ReadFile(folder / picture.file);
      EXPECT_TRUE(stored.starts_with("\x89PNG\r\n\x1a\n")) << folder / picture.file;
      EXPECT_EQ(StompforgeFileUtils::PngSize(folder / picture.file), std::make_pair(300, 200));
    }
  }
  const World before = requests.rig.Look();
  const json kNotAPicture = {{"error", "A picture of the pedal is not a PNG or JPEG picture."}};
  const json undecodable = {{"visualState", {{"enclosureImageDataUrl", DataUrl(Jpeg(300, 200))}}}};
  EXPECT_EQ(requests.Save(undecodable), kNotAPicture);
  EXPECT_EQ(requests.Create(undecodable), kNotAPicture);
  EXPECT_EQ(requests.rig.Look(), before);
}

// The page's own picture of a pedal, sent as a JPEG, is stored as a PNG of its pixels under
// thumb.png; one that does not decode, or is too large, is refused as any picture is.
TEST(StoredSetupBound, AJpegThumbnailIsStoredAsAPng) {
  Requests requests;
  const fs::path thumb = requests.Folder("a") / "thumb.png";
  const auto saved = [&requests](const std::string& picture, const char* type) {
    const std::string url = DataUrl(picture);
    return requests.rig.Ask("savePedalThumbnail",
                            {0, std::string("data:") + type + url.substr(url.find(';'))}, "id-a");
  };
  ASSERT_TRUE(authoringtest::IsWholeState(saved(DecodableJpeg(120, 90), "image/jpeg")));
  const std::string stored = ReadFile(thumb);
  EXPECT_TRUE(stored.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(StompforgeFileUtils::PngSize(thumb), std::make_pair(120, 90));
  const World before = requests.rig.Look();
  const struct {
    const char* what;
    std::string picture;
    const char* error;
  } refused[] = {
      {"a JPEG that does not decode", Jpeg(300, 200),
       "The generated thumbnail is not a PNG or JPEG picture."},
      {"a JPEG of too many pixels", Jpeg(65535, 65535),
       "The generated thumbnail is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
      {"a JPEG too wide", DecodableJpeg(16385, 2),
       "The generated thumbnail is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(saved(c.picture, "image/jpeg"), json({{"error", c.error}}));
    EXPECT_EQ(requests.rig.Look(), before);
  }
}

// The page decodes every layer of a pedal it shows: a ninth is refused before any is stored.
TEST(StoredSetupBound, APedalHasAtMostEightLayers) {
  Requests requests;
  const World before = requests.rig.Look();
  const auto layers = [](size_t count) {
    json images = json::array();
    for (size_t i = 0; i < count; ++i)
      images.push_back({{"imageSource", DataUrl(Png(100, 100, std::to_string(i)))},
                        {"name", "L" + std::to_string(i)}});
    return json({{"advancedLayers", {{"images", images}}}});
  };
  const json kTooMany = {
      {"error", "A pedal can have at most 8 advanced image layers: remove one before adding another."}};
  EXPECT_EQ(requests.Save(layers(9)), kTooMany);
  EXPECT_EQ(requests.Create(layers(9)), kTooMany);
  EXPECT_EQ(requests.rig.Look(), before);
  // Kept layers count as well as new ones.
  json kept = layers(8);
  kept["advancedLayers"]["images"].push_back({{"imageFile", "advanced-layer-0.png"}});
  EXPECT_EQ(requests.Save(kept), kTooMany);
  EXPECT_EQ(requests.rig.Look(), before);
  ASSERT_TRUE(authoringtest::IsWholeState(requests.Save(layers(8))));
  ASSERT_TRUE(authoringtest::IsWholeState(requests.Create(layers(8))));
}

// A record larger than the program writes was not written by it: it is not read (the pedal is
// listed by its folder's name), and a save keeps it whole beside the one it writes.
TEST(StoredSetupBound, ARecordLargerThanTheReadBoundIsKeptAsideUnread) {
  AuthoringRig rig;
  savetest::WriteAlphaAndBeta(rig);
  const fs::path a = rig.web.PedalsFolder() / "a";
  const auto record = [](const json& members, size_t size) {
    std::string text = members.dump();
    text.pop_back();
    const std::string head = text + R"(,"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  const size_t bound = StompforgeFileUtils::kMaxRecordFileBytes;
  const std::string config =
      record(json::parse(ReadFile(a / "config.json")), bound + 1);
  const std::string setup = record({{"finish", "matte"}}, bound + 1);
  testsupport::WriteFile(a / "config.json", config);
  testsupport::WriteFile(a / "quicksetup.json", setup);
  testing::internal::CaptureStderr();
  rig.Start();
  const json state = rig.web.Answer(R"({"name":"getState","resultId":1})");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find((a / "config.json").string() +
                     ": config.json is larger than 1 MiB, so it was not read."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("quicksetup.json is larger than 1 MiB, so it was not read."),
            std::string::npos)
      << log;
  const json& pedal = state.at("pedals").at(0);
  EXPECT_EQ(pedal.at("name"), "a");
  EXPECT_EQ(pedal.at("finish"), "satin");

  testing::internal::CaptureStderr();
  const json saved = rig.Ask("updatePedalSetup", {{{"slotIndex", 0}, {"finish", "gloss"}}}, "a");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(authoringtest::IsWholeState(saved)) << saved.dump().substr(0, 300);
  EXPECT_EQ(ReadFile(a / "config.json.unreadable"), config);
  EXPECT_EQ(ReadFile(a / "quicksetup.json.unreadable"), setup);
  EXPECT_LT(fs::file_size(a / "config.json"), 4096u);
  EXPECT_EQ(json::parse(ReadFile(a / "quicksetup.json")).at("finish"), "gloss");
}

// A record that cannot be read is never written over; when no name is free to keep it aside,
// the answer says so, not only the log.
TEST(StoredSetupBound, TheAnswerSaysWhyAnUnreadableRecordCannotBeKeptAside) {
  Requests requests;
  const fs::path a = requests.Folder("a");
  testsupport::WriteFile(a / "quicksetup.json", "[1,2]");
  testsupport::WriteFile(a / "quicksetup.json.unreadable", "kept before");
  for (int i = 2; i <= 1000; ++i)
    testsupport::WriteFile(a / ("quicksetup.json.unreadable-" + std::to_string(i)), "");
  const World before = requests.rig.Look();
  testing::internal::CaptureStderr();
  EXPECT_EQ(requests.Save({{"finish", "gloss"}}),
            json({{"error",
                   "quicksetup.json could not be read, and it is not written over because the "
                   "names quicksetup.json.unreadable to quicksetup.json.unreadable-1000 that "
                   "would keep it are all taken."}}));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests.rig.Look(), before);
}

}  // namespace
