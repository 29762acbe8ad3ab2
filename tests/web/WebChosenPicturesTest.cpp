// Every chooser's picture passes the check of a stored picture before the page is given it, and
// is refused in the words a save would use: the page never decodes more than a stored picture
// may ask of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pedal/StompforgeFileUtils.h"
#include "tests/support/JpegPicture.h"
#include "tests/web/WebHarness.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Jpeg;
using webtest::PngHeader;
using webtest::WebHarness;

// A chooser, what it says a picture is, and where the state shows the one it took.
struct Chooser {
  const char* request;
  const char* subject;
  const char* stateKey;  // nullptr: the answer carries the file's URL instead
};

const Chooser kChoosers[] = {
    {"chooseQuickSetupPicture", "A picture of the pedal", "quickSetupPictureDataUrl"},
    {"choosePedalEnclosureImage", "A picture of the pedal", "enclosurePictureDataUrl"},
    {"chooseControlImage", "The custom control asset", "controlImageDataUrl"},
    {"chooseMainBackground", "The selected background image", nullptr},
};

TEST(ChosenPictures, everyChooserRefusesWhatAStoredPictureCouldNotBe) {
  WebHarness web;
  web.Start();
  const struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // after the subject
  } pictures[] = {
      // 855 KB of PNG would ask the page for 900 megapixels.
      {"a PNG of 30000 x 30000", PngHeader(30000, 30000) + std::string(4096, 'p'),
       " is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
      {"a JPEG header of 60000 x 60000", Jpeg(60000, 60000),
       " is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
      {"a PNG of 17 MiB", PngHeader(100, 100) + std::string(size_t{17} << 20, 'p'),
       " is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
      {"a GIF", "GIF89a\x05\x00\x05\x00", " is not a PNG or JPEG picture."},
      {"an empty file", "", " is not a PNG or JPEG picture."},
  };
  int id = 1;
  for (const Chooser& chooser : kChoosers) {
    for (const auto& picture : pictures) {
      SCOPED_TRACE(std::string(chooser.request) + ", " + picture.what);
      const fs::path file = web.home().Write("chosen.png", picture.bytes);
      const json before = web.Answer(R"({"name":"getState","resultId":)" + std::to_string(id++) + "}");
      web.services.choices.push_back(file);
      const json answer = web.Answer(R"({"name":")" + std::string(chooser.request) +
                                     R"(","resultId":)" + std::to_string(id++) + "}");
      EXPECT_EQ(answer.at("error"), std::string(chooser.subject) + picture.refusal);
      EXPECT_FALSE(answer.contains("pedals"));
      EXPECT_FALSE(answer.contains("mainBackgroundUrl"));
      EXPECT_EQ(web.Answer(R"({"name":"getState","resultId":)" + std::to_string(id++) + "}"),
                before);
    }
  }
}

// A usable picture goes to the page as a data URL of the very bytes read, typed by what they
// are, whatever the file's name says.
TEST(ChosenPictures, aUsablePictureIsGivenAsItsBytesSay) {
  WebHarness web;
  web.Start();
  const std::string jpeg = Jpeg(640, 480);
  const fs::path file = web.home().Write("photo.png", jpeg);
  const std::string dataUrl =
      "data:image/jpeg;base64," +
      StompforgeFileUtils::Base64Encode(
          std::span(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
  int id = 1;
  for (const Chooser& chooser : kChoosers) {
    SCOPED_TRACE(chooser.request);
    web.services.choices.push_back(file);
    const json answer = web.Answer(R"({"name":")" + std::string(chooser.request) +
                                   R"(","resultId":)" + std::to_string(id++) + "}");
    EXPECT_FALSE(answer.contains("error"));
    if (chooser.stateKey)
      EXPECT_EQ(answer.at(chooser.stateKey), dataUrl);
    else
      EXPECT_EQ(answer.at("mainBackgroundUrl"), StompforgeFileUtils::FileWebUrl(file));
  }
}

}  // namespace
