// The control-image library: naming copies, the state's listing, and adding and removing
// images as the page asks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "pedal/StompforgeFileUtils.h"
#include "tests/support/PngHeader.h"
#include "tests/web/WebHarness.h"
#include "web/ControlAssets.h"

namespace {

using nlohmann::json;
using webtest::PageScript;
using webtest::WebHarness;
namespace fs = std::filesystem;

// A picture of a usable size, as its header says.
const std::string kPicture = testsupport::PngHeader(64, 64) + "image";

// The library root inside the harness's own home, with one subfolder for each type. The tests fill
// this tree by hand and also compare UniqueControlAssetPath with it, so the path must stay the one
// the code under test builds.
fs::path Library(const WebHarness& web) {
  return web.home() / ".local/share/Stompforge/Control Assets";
}

// The ids listed under one type.
std::vector<std::string> Ids(const json& state, const char* type) {
  std::vector<std::string> ids;
  // at() throws when the listing or the type is absent, so a state without it fails the test
  // instead of passing as an empty list. The ids keep the order of the state, so comparing them
  // checks the sorting too.
  for (const json& entry : state.at("controlAssets").at(type)) ids.push_back(entry.at("id"));
  return ids;
}

// Chooses `file` and asks for it as `type` (a JSON parameter list).
json Choose(WebHarness& web, const fs::path& file, const std::string& params) {
  // The queued file is what the chooser hands to the request on the next line. `params` is pasted
  // in as raw JSON, which lets a test send a wrong type or an object as easily as a proper list.
  web.services.choices.push_back(file);
  return web.Answer(R"({"name":"chooseControlImage","resultId":2,"params":)" + params + "}");
}

// The rows depend on their order, because one library is filled from row to row. The first three
// store the same source name and so get no suffix, then -2, then -3; moving or dropping one
// changes the names expected after it.
TEST(ControlAssets, copiesAreNamedFromTheSourceAndNeverTakeAUsedName) {
  WebHarness web;
  web.Start();
  const struct {
    const char* source;
    const char* type;
    const char* stored;
  } cases[] = {
      {"My Knob (Red).PNG", "knob", "My_Knob__Red_.PNG"},
      {"My Knob (Red).PNG", "knob", "My_Knob__Red_-2.PNG"},
      {"My Knob (Red).PNG", "knob", "My_Knob__Red_-3.PNG"},
      {"my.knob.png", "toggle", "my_knob.png"},
      {"\xc3\x84\xc3\x96.png", "led", "____.png"},  // two letters of two bytes each
      {"plain", "led", "plain.png"},
      {"under_score-dash.jpeg", "knob", "under_score-dash.jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = web.home().Write(fs::path("Images") / c.source, kPicture);
    // Asked before the request, so the name given here must be the one the request then uses.
    // Asking must not take the name either: a file left behind by this call would push the copy on
    // to the next number.
    EXPECT_EQ(webbridge::UniqueControlAssetPath(source, c.type), Library(web) / c.type / c.stored);
    const json state = Choose(web, source, std::string(R"([")") + c.type + R"("])");
    // A refused image answers with an error and no listing. Stopping here prints that answer,
    // where the at() calls below would only throw.
    ASSERT_TRUE(state.contains("controlAssets")) << state.dump();
    const fs::path copy = Library(web) / c.type / c.stored;
    EXPECT_EQ(testsupport::ReadFile(copy), kPicture);
    // With a valid type the page gets the URL of the library's copy, neither the source's URL nor
    // a data URL.
    EXPECT_EQ(state.at("controlImageDataUrl"), StompforgeFileUtils::FileWebUrl(copy));
  }
  // Nothing is left of a stem: the type names the file.
  EXPECT_EQ(webbridge::UniqueControlAssetPath("/images/", "toggle"),
            Library(web) / "toggle/toggle.png");
}

// An asset is stored only when it is a picture the page can use, by the check every stored
// picture gets; nothing is copied otherwise.
TEST(ControlAssets, anAssetTooLargeOrOfAnotherKindIsRefusedAndNothingIsCopied) {
  WebHarness web;
  web.Start();
  const struct {
    const char* file;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"huge.png", testsupport::PngHeader(30000, 30000) + "rest",
       "The custom control asset is larger than 16 MiB, 32 megapixels or 16384 pixels a side."},
      {"gif.png", "GIF89a\x05\x00\x05\x00",
       "The custom control asset is not a PNG or JPEG picture."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = web.home().Write(fs::path("Images") / c.file, c.bytes);
    // The whole answer is compared, so a refusal carries the patch mark and the error and nothing
    // of the state. The second row is named .png but holds GIF bytes: the content decides, not the
    // extension.
    EXPECT_EQ(Choose(web, source, R"(["knob"])"), json({{"__patch", true}, {"error", c.error}}));
    // Both names consist of characters that a copy keeps, so a copy would have landed under
    // exactly this name.
    EXPECT_FALSE(fs::exists(Library(web) / "knob" / c.file));
  }
}

TEST(ControlAssets, aLinkOrFolderAtACandidateNameIsSkippedAndLeftAlone) {
  WebHarness web;
  web.Start();
  const fs::path knobs = Library(web) / "knob";
  // This makes the knob folder as well as a folder in the place of the second candidate name, so
  // it has to come before the link is created inside it.
  fs::create_directories(knobs / "k-2.png");
  // A dangling link would have led the copy out of the library.
  const fs::path outside = web.home() / "outside.png";
  fs::create_symlink(outside, knobs / "k.png");
  const std::string source = web.home().Write("k.png", kPicture);
  const json state = Choose(web, source, R"(["knob"])");
  EXPECT_EQ(testsupport::ReadFile(knobs / "k-3.png"), kPicture);
  // symlink_status looks at the path itself without following it, so a link left there would be
  // noticed as well as a file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_TRUE(fs::is_symlink(knobs / "k.png"));
  // Only the new copy is listed: the folder k-2.png and the dangling k.png are both passed over.
  EXPECT_EQ(Ids(state, "knob"), std::vector<std::string>{"k-3.png"});
}

TEST(ControlAssets, theStateListsEachTypesRegularFilesByName) {
  WebHarness web;
  const fs::path library = Library(web);
  // The content is no picture and one name is no picture's name, yet all four are listed below:
  // the listing goes by the kind of directory entry and does not check what is inside.
  for (const char* name : {"b.png", "B.png", "a.png", "notes.txt"})
    testsupport::WriteFile(library / "knob" / name, "x");
  testsupport::WriteFile(library / "knob/sub/inner.png", "x");
  testsupport::WriteFile(library / "elsewhere.png", "x");
  fs::create_symlink(library / "elsewhere.png", library / "knob/linked.png");
  fs::create_symlink(library / "gone.png", library / "knob/dangling.png");
  testsupport::WriteFile(library / "led", "a file, not a folder");
  web.Start();
  const json state = web.Answer(R"({"name":"getState","resultId":1})");

  // Names sort by byte, so B.png (0x42) comes before a.png (0x61). A link to a regular file counts
  // as one, while the subfolder, the file inside it and the dangling link are left out.
  EXPECT_EQ(Ids(state, "knob"),
            (std::vector<std::string>{"B.png", "a.png", "b.png", "linked.png", "notes.txt"}));
  EXPECT_EQ(state.at("controlAssets").at("toggle"), json::array());
  // A type whose folder is missing (toggle) and one whose folder is really a file (led) both give
  // an empty array, so the page finds a list under each type.
  EXPECT_EQ(state.at("controlAssets").at("led"), json::array());
  // Three types and no more: the file lying in the library's root does not add an entry.
  EXPECT_EQ(state.at("controlAssets").size(), 3u);
  const json& first = state.at("controlAssets").at("knob").at(0);
  // The name shown drops the extension, while the id keeps it, since the id is what removal is
  // asked for by.
  EXPECT_EQ(first.at("name"), "B");
  EXPECT_EQ(first.at("url"), StompforgeFileUtils::FileWebUrl(library / "knob/B.png"));
  EXPECT_EQ(state.at("controlAssets").at("knob").at(4).at("name"), "notes");
}

TEST(ControlAssets, chooseControlImageWithoutAValidTypeKeepsTheImageAsADataUrl) {
  WebHarness web;
  Stompforge& engine = web.Start();
  const std::string image = web.home().Write("pick.png", webtest::PngHeader(48, 48));
  // No type, a type in the wrong case, a number, and an object in place of the list: each counts
  // as no valid type and none is an error.
  for (const char* params : {"[]", R"(["Knob"])", "[7]", R"({"type":"knob"})"}) {
    SCOPED_TRACE(params);
    // Emptied each time, so the data URL checked below has to come from this round and not from
    // the one before.
    engine.controlImageDataUrl.clear();
    const json state = Choose(web, image, params);
    EXPECT_EQ(state.at("controlImageDataUrl"), StompforgeFileUtils::FileDataUrl(image));
    EXPECT_TRUE(state.at("controlImageDataUrl").get<std::string>().starts_with("data:image/png"));
  }
  // Not even the library's folder is made when no type is given.
  EXPECT_FALSE(fs::exists(Library(web)));
  // Without "params" at all.
  web.services.choices.push_back(image);
  EXPECT_TRUE(
      web.Answer(R"({"name":"chooseControlImage","resultId":3})").contains("controlImageDataUrl"));

  // Cancelled: the plain reply, nothing changed; the chooser opens before "params" is read.
  engine.controlImageDataUrl = "kept";
  // No choice is queued here, which the harness answers as a cancelled chooser, even though the
  // type is valid.
  EXPECT_EQ(web.Answer(R"({"name":"chooseControlImage","resultId":4,"params":["knob"]})"),
            json({{"__patch", true}}));
  EXPECT_EQ(engine.controlImageDataUrl, "kept");
  // An empty path means that this chooser is opened without a folder to start in.
  EXPECT_EQ(web.services.chooserStarts.back(), fs::path());
}

TEST(ControlAssets, aFailedCopyAddsNothingAndKeepsTheCurrentImage) {
  WebHarness web;
  Stompforge& engine = web.Start();
  const json failed = {{"__patch", true},
                       {"error", "The custom control asset could not be added."}};
  engine.controlImageDataUrl = "kept";

  // The type's folder is a file.
  testsupport::WriteFile(Library(web) / "toggle", "not a folder");
  const std::string image = web.home().Write("t.png", "\x89PNG");
  // The answer must be the failed copy, not the refusal of a file that is no picture.
  EXPECT_EQ(Choose(web, image, R"(["toggle"])"), failed);

  // The chosen path cannot be copied (a folder, a pipe that must not hang the request):
  // nothing partial is left to be listed.
  const std::string folder = web.home().MakeFolder("Folder.png");
  EXPECT_EQ(Choose(web, folder, R"(["led"])"), failed);
  const fs::path pipe = web.home() / "Pipe.png";
  // Opening a pipe for reading waits until something writes to it, and nothing here ever does. If
  // the pipe could not be made, the case would only test a missing file, so the test stops.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Choose(web, pipe, R"(["led"])"), failed);
  EXPECT_EQ(engine.controlImageDataUrl, "kept");
  // is_empty throws for a path that does not exist, so this line also shows that the type's folder
  // was made.
  EXPECT_TRUE(fs::is_empty(Library(web) / "led"));  // the folder made stays
  const json state = web.Answer(R"({"name":"getState","resultId":1})");
  EXPECT_EQ(state.at("controlAssets").at("led"), json::array());
  EXPECT_EQ(state.at("controlAssets").at("toggle"), json::array());
}

TEST(ControlAssets, removeControlAssetTakesOnlyABareNameOfALibraryFile) {
  WebHarness web;
  const fs::path knobs = Library(web) / "knob";
  // The same name exists at three depths, so "../a.png" and "sub/a.png" both lead to real files.
  // They can then be refused only for the form of the name, not because nothing is there.
  testsupport::WriteFile(knobs / "a.png", "x");
  testsupport::WriteFile(knobs / "sub/a.png", "x");
  testsupport::WriteFile(Library(web) / "a.png", "x");
  Stompforge& engine = web.Start();
  engine.controlImageDataUrl = "kept";
  const std::string invalid = "The custom control asset is invalid.";
  // A well-formed name that finds no regular file under its type gets this answer, which covers
  // the folder "sub" and a file that exists only under another type.
  const std::string missing = "The custom control asset no longer exists.";
  const struct {
    const char* params;
    std::string error;  // empty: the plain reply of too few parameters
  } cases[] = {
      {R"(["knob"])", ""},
      {R"(["Knob","a.png"])", invalid},
      {R"(["knob",""])", invalid},
      {R"(["knob",5])", invalid},
      {R"([1,"a.png"])", invalid},
      {R"(["knob","../a.png"])", invalid},
      {R"(["knob","sub/a.png"])", invalid},
      {R"(["knob",".."])", invalid},
      {R"(["knob","a.png/"])", invalid},
      {R"(["knob","missing.png"])", missing},
      {R"(["knob","sub"])", missing},
      {R"(["toggle","a.png"])", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    json expected = {{"__patch", true}};
    if (!c.error.empty()) expected["error"] = c.error;
    EXPECT_EQ(web.Answer(std::string(R"({"name":"removeControlAsset","resultId":5,"params":)") +
                         c.params + "}"),
              expected);
  }
  // The files that the refused paths pointed at are all still there, and so is the knob that was
  // named properly but under the wrong type.
  EXPECT_TRUE(fs::exists(knobs / "a.png") && fs::exists(knobs / "sub/a.png") &&
              fs::exists(Library(web) / "a.png"));
  EXPECT_EQ(engine.controlImageDataUrl, "kept");
}

TEST(ControlAssets, removingAnyLibraryImageClearsTheCurrentImage) {
  WebHarness web;
  const fs::path leds = Library(web) / "led";
  testsupport::WriteFile(leds / "on.png", "x");
  testsupport::WriteFile(leds / "off.png", "x");
  testsupport::WriteFile(web.home() / "kept.png", "outside");
  fs::create_symlink(web.home() / "kept.png", leds / "link.png");
  Stompforge& engine = web.Start();
  // The current image is on.png, while the first request removes off.png. The image is cleared all
  // the same, so removal does not compare the two.
  engine.controlImageDataUrl = StompforgeFileUtils::FileWebUrl(leds / "on.png");

  json state =
      web.Answer(R"({"name":"removeControlAsset","resultId":6,"params":["led","off.png"]})");
  EXPECT_EQ(state.at("controlImageDataUrl"), "");
  EXPECT_EQ(Ids(state, "led"), (std::vector<std::string>{"link.png", "on.png"}));
  EXPECT_FALSE(fs::exists(leds / "off.png"));

  // A linked image: the link goes, what it points at stays.
  state = web.Answer(R"({"name":"removeControlAsset","resultId":7,"params":["led","link.png"]})");
  // The link is found by its own name and removed as an entry of the folder, without being
  // followed.
  EXPECT_EQ(Ids(state, "led"), std::vector<std::string>{"on.png"});
  EXPECT_EQ(testsupport::ReadFile(web.home() / "kept.png"), "outside");
}

}  // namespace
