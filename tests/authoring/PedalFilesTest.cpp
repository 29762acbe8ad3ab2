// The setup document, thumbnails, deletion, capture renames and the editor's choosers, as the
// page asks for them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "authoring/CaptureRename.h"
#include "base/OwnerMark.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/framework/ImageBytes.h"
#include "tests/support/FileOperationFaults.h"
#include "tests/support/PngHeader.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using testsupport::FileOperationFaults;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The type is written into the URL without a look at the bytes, which lets a test label PNG bytes
// as JPEG. With the default type the part before the base64 text, "data:image/png;base64,", is 22
// characters long.
std::string ImageDataUrl(std::string_view bytes, const char* type = "image/png") {
  return std::string("data:") + type + ";base64," +
         StompforgeFileUtils::Base64Encode(
             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// A header for 4 x 4 pixels followed by free text. The program takes it for a picture, and the
// tail tells one picture from another when files are compared.
std::string Png(std::string_view tail) {
  return testsupport::PngHeader(4, 4) + std::string(tail);
}

// What a request printed, without the engine's own lines: its loader reports the fixture's
// unplayable capture from another thread, whenever it gets to it.
std::string WithoutEngineLines(const std::string& printed) {
  std::string kept;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    // Moves end past the newline, so a kept line keeps its own. The check for npos is needed for a
    // last line without a newline: npos + 1 would wrap to 0 and send the loop back to the start.
    end = end == std::string::npos ? printed.size() : end + 1;
    const std::string_view line(printed.data() + start, end - start);
    if (!line.starts_with("Stompforge engine: ")) kept += line;
    start = end;
  }
  return kept;
}

// ---- setup document ----

TEST(PedalSetupDocument, RepairsTheCaptureFolderAndListsPicturesAndCaptures) {
  // Three pedals cover three states of the record: stale for Alpha, missing for Beta and already
  // right for Gamma. They are addressed by their places 0, 1 and 2 in the list.
  AuthoringRig rig;
  const fs::path pedals = rig.web.PedalsFolder();
  rig.WritePedal("a", "Alpha", "id-a");
  WriteFile(pedals / "a/NAM/Clean/x_1.nam", "{}");
  WriteFile(pedals / "a/NAM/b.nam", "{}");
  WriteFile(pedals / "a/custom-picture.png", Png("fill"));
  WriteFile(pedals / "a/advanced-layer-0.png", Png("layer"));
  // The folder named here does not exist. The four layers are one whose file is there, one whose
  // file is missing, one with an empty name and one entry that is no object; the last two must
  // come through unchanged.
  const json stored = {
      {"namFolder", "/moved/away/NAM"},
      {"finish", "matte"},
      {"advancedLayers",
       {{"images",
         {{{"imageFile", "advanced-layer-0.png"}},
          {{"imageFile", "advanced-layer-1.png"}},
          {{"imageFile", ""}},
          "not an object"}}}}};
  WriteFile(pedals / "a/quicksetup.json", stored.dump());
  rig.WritePedal("b", "Beta", "id-b");  // no NAM folder, no record, no pictures
  // With no NAM folder the captures are searched from the pedal folder itself, at any depth, so
  // this one is listed as deep/er/c.nam.
  WriteFile(pedals / "b/deep/er/c.nam", "{}");
  WriteFile(pedals / "b/pedal-rohling.png", Png("enclosure"));
  rig.WritePedal("c", "Gamma", "id-c");  // a record whose layers are no array
  WriteFile(pedals / "c/NAM/z.nam", "{}");
  // One pair of braces fewer than in Alpha's record makes "images" an object with the key
  // imageFile instead of an array of such objects.
  WriteFile(pedals / "c/quicksetup.json",
            json({{"namFolder", (pedals / "c/NAM").string()},
                  {"advancedLayers", {{"images", {{"imageFile", "advanced-layer-0.png"}}}}}})
                .dump(2));
  rig.Start();

  // A stale record: repaired on disk (without the reply-only URLs) and in the reply.
  json answer = rig.Ask("getPedalSetup", {0});
  const std::string nam = (pedals / "a/NAM").string();
  // The expected document is built in two steps: first as it must stand on disk, with only
  // namFolder changed, then with the URLs that belong to the reply alone.
  json setup = stored;
  setup["namFolder"] = nam;
  EXPECT_EQ(json::parse(ReadFile(pedals / "a/quicksetup.json")), setup);
  setup["advancedLayers"]["images"][0]["sourceUrl"] =
      StompforgeFileUtils::FileWebUrl(pedals / "a/advanced-layer-0.png");
  // A layer whose file is missing gets an empty URL. The layers with an empty name or no object
  // get no sourceUrl at all, so nothing is added for places 2 and 3.
  setup["advancedLayers"]["images"][1]["sourceUrl"] = "";
  // The whole answer is compared, so an extra key fails too. Alpha has no pedal-rohling.png, and
  // the enclosure keys must therefore be absent rather than empty.
  EXPECT_EQ(answer, json({{"setup", setup},
                          {"pictureDataUrl",
                           StompforgeFileUtils::FileWebUrl(pedals / "a/custom-picture.png")},
                          {"pictureName", "custom-picture.png"},
                          {"namFiles", {"Clean/x_1.nam", "b.nam"}}}));
  // The request also has an effect beyond its answer: it sets the folder that
  // renameQuickSetupNamFile works in.
  EXPECT_EQ(rig.engine->quickSetupNamFolder, nam);

  // No "NAM" folder: the pedal folder itself; a missing record is made.
  answer = rig.Ask("getPedalSetup", {1}, "id-b");
  const std::string folderB = (pedals / "b").string();
  EXPECT_EQ(answer, json({{"setup", {{"namFolder", folderB}}},
                          {"enclosurePictureDataUrl",
                           StompforgeFileUtils::FileWebUrl(pedals / "b/pedal-rohling.png")},
                          {"enclosurePictureName", "pedal-rohling.png"},
                          {"namFiles", {"deep/er/c.nam"}}}));
  EXPECT_EQ(json::parse(ReadFile(pedals / "b/quicksetup.json")), json({{"namFolder", folderB}}));

  // A record that is right already is not written again; layers that are no array get no URL.
  {
    // Constructed without an operation to fail, the object only counts. A replaced file would mean
    // the record was written again although nothing in it changed.
    FileOperationFaults counter;
    answer = rig.Ask("getPedalSetup", {2});
    EXPECT_EQ(counter.Count(FileOperationKind::kReplaceFile), 0u);
  }
  // "images" is an object here, so contains() would find a sourceUrl that had been put straight
  // into it.
  EXPECT_FALSE(answer["setup"]["advancedLayers"]["images"].contains("sourceUrl"));
  EXPECT_EQ(answer["namFiles"], json({"z.nam"}));
}

// Covers places outside the list and places whose pedal has another id. Such a request must answer
// with an empty object and leave the folder of the quick setup alone.
TEST(PedalSetupDocument, AnIndexOutsideTheListOrOfAnotherPedalGivesAnEmptyDocument) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("b", "Beta", "id-b");
  rig.Start();
  // A value no request would produce, so any assignment made on the way to the empty answer shows
  // up.
  rig.engine->quickSetupNamFolder = "/before";
  const World before = rig.Look();
  // With two pedals the valid places are 0 and 1. "ID-A" shows that ids are compared with their
  // case, and {2, "id-b"} that a wrong index is not corrected by an id which exists elsewhere in
  // the list.
  const struct {
    int index;
    std::optional<std::string> pedalId;
  } cases[] = {{-1, std::nullopt}, {2, std::nullopt}, {1, "id-a"}, {0, "ID-A"}, {2, "id-b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(rig.Ask("getPedalSetup", {c.index}, c.pedalId), json::object());
    EXPECT_EQ(rig.engine->quickSetupNamFolder, "/before");
    EXPECT_EQ(rig.Look(), before);
  }
  // A "pedalId" that is no text is refused before the handler runs.
  const webtest::PageScript refused =
      rig.web.Call(R"({"name":"getPedalSetup","resultId":1,"params":[0],"pedalId":5})");
  // A malformed request gets the generic error, unlike a stale index, which gets an empty
  // document.
  EXPECT_EQ(refused.value, json({{"error", authoringtest::kGenericError}}));
  EXPECT_EQ(rig.engine->quickSetupNamFolder, "/before");
  // A stored "namFolder" of the wrong type fails the request as a whole.
  WriteFile(rig.web.PedalsFolder() / "a/quicksetup.json", R"({"namFolder":5})");
  EXPECT_EQ(rig.Ask("getPedalSetup", {0}, "id-a"),
            json({{"error", authoringtest::kGenericError}}));
  // The failed request must not repair the record either: its bytes are as they were.
  EXPECT_EQ(ReadFile(rig.web.PedalsFolder() / "a/quicksetup.json"), R"({"namFolder":5})");
}

// A record that does not parse is repaired for the editor as before, but its bytes are kept
// under a free name beside it first; when it cannot be moved there it is not written over.
TEST(PedalSetupDocument, ARecordThatCannotBeReadIsKeptBesideItsRepair) {
  AuthoringRig rig;
  const fs::path folder = rig.web.PedalsFolder() / "a";
  rig.WritePedal("a", "Alpha", "id-a");
  WriteFile(folder / "NAM/Drive_1.nam", "{}");
  // The user's mapping rows, tone controls and layers, with one stray comma.
  const std::string broken =
      R"({"namFolder": ")" + (folder / "NAM").string() +
      R"(", "mappingRows": [{"key": "Drive", "type": "knob", "values": ["1", "5"]},],)"
      R"( "extraControls": [{"type": "tone", "min": -12, "max": 12}],)"
      R"( "advancedLayers": {"images": [{"imageFile": "advanced-layer-0.png"}]}})";
  rig.Start();
  // The repair is what a missing record would give: namFolder alone. Nothing is salvaged from the
  // broken text, which is why keeping its bytes matters.
  const json repaired = {{"setup", {{"namFolder", (folder / "NAM").string()}}},
                         {"namFiles", {"Drive_1.nam"}}};
  // In the first round the plain name is free. In the second it is taken by the first copy, so the
  // record goes to the name ending in -2.
  for (const char* kept : {"quicksetup.json.unreadable", "quicksetup.json.unreadable-2"}) {
    SCOPED_TRACE(kept);
    // Written again in each round, because the round before left a readable record in its place.
    WriteFile(folder / "quicksetup.json", broken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.Ask("getPedalSetup", {0}, "id-a"), repaired);
    EXPECT_EQ(WithoutEngineLines(testing::internal::GetCapturedStderr()),
              "Stompforge: " + (folder / "quicksetup.json").string() +
                  " could not be read; it was kept as " + kept + "\n");
    EXPECT_EQ(ReadFile(folder / kept), broken);
    EXPECT_EQ(json::parse(ReadFile(folder / "quicksetup.json")), repaired["setup"]);
  }
  EXPECT_EQ(ReadFile(folder / "quicksetup.json.unreadable"), broken);
  // A record that cannot be moved aside is left as it is; the reply is the repair still.
  WriteFile(folder / "quicksetup.json", "[1,2]");
  // "[1,2]" is valid JSON but no object. It goes the same way as text that does not parse.
  const World before = rig.Look();
  {
    // Fails the first rename, which is the one that moves the record aside. The count below then
    // shows that no file was replaced after it, so the repair exists in the reply alone.
    FileOperationFaults fault(FileOperationKind::kRename, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.Ask("getPedalSetup", {0}, "id-a"), repaired);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nor moved aside"), std::string::npos);
    EXPECT_EQ(fault.Count(FileOperationKind::kReplaceFile), 0u);
  }
  EXPECT_EQ(rig.Look(), before);
}

// ---- thumbnails ----

TEST(PedalThumbnail, StoresExactlyThePngBytesTheDataUrlCarries) {
  // The cases run in order on one thumb.png. The first three are stored, each over the one before;
  // every refusal after them must leave the third picture in place, which is why they all expect
  // Png("j").
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.Start();
  const fs::path thumb = rig.web.PedalsFolder() / "a/thumb.png";
  // The eight bytes of the PNG signature: enough to look like a PNG at first sight, yet without
  // the header that holds the size.
  const std::string png(plugin::test::kPngBytes.substr(0, 8));
  struct Case {
    const char* what;
    std::string dataUrl;
    const char* error;  // null: stored
    std::string stored;
  };
  // Two checks show in the messages. A URL without the base64 marker, or with fewer bytes than the
  // signature has, is "not a valid PNG image"; bytes that pass this but have no usable header are
  // "not a PNG or JPEG picture". The declared type does not decide, as the third case shows. 30000
  // x 30000 is 900 million pixels and breaks both the limit of 32 megapixels and that of 16384 a
  // side.
  const std::vector<Case> cases = {
      {"a long image", ImageDataUrl(Png("long tail of the first image")), nullptr,
       Png("long tail of the first image")},
      {"a shorter one replaces it whole", ImageDataUrl(Png("short")), nullptr, Png("short")},
      {"PNG bytes behind a JPEG type", ImageDataUrl(Png("j"), "image/jpeg"), nullptr, Png("j")},
      // A thumbnail is a picture like any other the program stores: a PNG of a usable size.
      {"the signature alone", ImageDataUrl(png),
       "The generated thumbnail is not a PNG or JPEG picture.", Png("j")},
      {"30000 x 30000 pixels", ImageDataUrl(testsupport::PngHeader(30000, 30000) + "rest"),
       "The generated thumbnail is larger than 16 MiB, 32 megapixels or 16384 pixels a side.",
       Png("j")},
      {"a JPEG's start alone", ImageDataUrl(plugin::test::kJpegBytes, "image/jpeg"),
       "The generated thumbnail is not a PNG or JPEG picture.", Png("j")},
      {"no marker", "data:image/png," + ImageDataUrl(Png("x")).substr(22),
       "The generated thumbnail is not a valid PNG image.", Png("j")},
      {"seven bytes", ImageDataUrl(png.substr(0, 7)),
       "The generated thumbnail is not a valid PNG image.", Png("j")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case and compared at its end: storing a thumbnail must not make the
    // engine reload its pedals.
    const uint64_t reloads = rig.engine->reloadRequests.load();
    const json answer = rig.Ask("savePedalThumbnail", {0, c.dataUrl}, "id-a");
    if (c.error)
      EXPECT_EQ(answer, json({{"error", c.error}}));
    else
      EXPECT_TRUE(authoringtest::IsWholeState(answer));
    EXPECT_EQ(ReadFile(thumb), c.stored);
    EXPECT_EQ(rig.engine->reloadRequests.load(), reloads);
  }
}

TEST(PedalThumbnail, AStaleIndexOrAFailedWriteKeepsTheOldThumbnail) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("b", "Beta", "id-b");
  WriteFile(rig.web.PedalsFolder() / "a/thumb.png", Png("old"));
  rig.Start();
  const World before = rig.Look();
  const std::string image = ImageDataUrl(Png("new"));
  // Two places outside the list of two pedals, and one place that holds Beta while the id names
  // Alpha. Without the id check the last would put Alpha's picture into Beta's folder.
  const struct {
    int index;
    std::optional<std::string> pedalId;
  } stale[] = {{-1, std::nullopt}, {2, std::nullopt}, {1, "id-a"}};
  for (const auto& c : stale)
    EXPECT_EQ(rig.Ask("savePedalThumbnail", {c.index, image}, c.pedalId),
              json({{"error", "The imported pedal no longer exists."}}));
  {
    // Fails the first file replacement, which is the write of thumb.png.
    FileOperationFaults fault(FileOperationKind::kReplaceFile, 1);
    EXPECT_EQ(rig.Ask("savePedalThumbnail", {0, image}),
              json({{"error", "The generated thumbnail could not be saved."}}));
  }
  EXPECT_EQ(rig.Look(), before);
  // A number in place of the data URL gets the generic error, not one of the thumbnail messages.
  EXPECT_EQ(rig.Ask("savePedalThumbnail", {0, 5}), json({{"error", authoringtest::kGenericError}}));
}

// ---- deletion ----

TEST(PedalDeletion, TheNextActivePedalIsTheOneThatMovedIntoThePlace) {
  // The new active place is the deleted one, limited to the last place left. Deleting 3 of 4
  // leaves places 0 to 2, so 2 becomes active; deleting 2 of 10 gives 2. The pedal that was active
  // before, 1 or 7 here, is not followed. An empty list gives 0.
  const struct {
    const char* what;
    int pedals;
    int active;
    int deleted;
    int newActive;
  } cases[] = {
      {"the last one", 4, 1, 3, 2},
      {"the only one", 1, 0, 0, 0},
      {"pedal 2 while 7 is active", 10, 7, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AuthoringRig rig;
    // At most ten pedals are written, so the numbers have one digit and the order of the names
    // agrees with i. That makes "id-" plus the deleted index the id of the pedal at that place.
    for (int i = 0; i < c.pedals; ++i)
      rig.WritePedal("p" + std::to_string(i), "P" + std::to_string(i), "id-" + std::to_string(i));
    rig.Start();
    // Set directly on the engine after the start, so the case does not depend on how the page
    // selects a pedal.
    rig.engine->activePedalIndex.store(c.active);
    const uint64_t reloads = rig.engine->reloadRequests.load();
    const std::string id = "id-" + std::to_string(c.deleted);
    EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {c.deleted}, id)));
    EXPECT_FALSE(fs::exists(rig.web.PedalsFolder() / ("p" + std::to_string(c.deleted))));
    const World world = rig.Look();
    EXPECT_EQ(world.names.size(), static_cast<size_t>(c.pedals - 1));
    EXPECT_EQ(world.activePedalIndex, c.newActive);
    EXPECT_EQ(world.reloadRequests, reloads + 1);
    // The page repeats the request: the id no longer matches, so nothing more goes.
    if (c.pedals > 1) {
      // The same index now holds the next pedal or lies past the end. The id is what keeps a
      // repeated request from deleting the neighbour that moved up.
      EXPECT_EQ(rig.Ask("deletePedal", {c.deleted}, id),
                json({{"error", "The selected pedal no longer exists."}}));
    }
    EXPECT_EQ(rig.Look().names.size(), static_cast<size_t>(c.pedals - 1));
  }
}

// Alpha's NAM folder is a link to a folder outside. The deletion has to remove the link itself and
// not what it leads to.
TEST(PedalDeletion, RemovesTheFavouriteAndKeepsWhatLinksLeadTo) {
  AuthoringRig rig;
  testsupport::TempFolder outside;
  outside.Write("captures/keep.nam", "keep");
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("b", "Beta", "id-b");
  fs::create_directory_symlink(outside / "captures", rig.web.PedalsFolder() / "a/NAM");
  // Alpha is listed twice, and both entries must go; removing just the first match would leave one
  // behind.
  ASSERT_TRUE(PedalRepository::SaveFavorites({"Alpha", "Beta", "Alpha"}));
  rig.Start();
  // No id is sent here: the index alone is enough for a deletion.
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {0})));
  EXPECT_EQ(PedalRepository::LoadFavorites(), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(ReadFile(outside / "captures/keep.nam"), "keep");
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Beta"}));
}

TEST(PedalDeletion, RefusesWhatItCannotProveToBeAPedalFolderOfItsOwn) {
  AuthoringRig rig;
  testsupport::TempFolder outside;
  outside.Write("elsewhere/config.json", R"({"name":"Away","id":"id-away"})");
  rig.WritePedal("gone", "Gone", "id-gone");
  rig.WritePedal("b", "Beta", "id-b");
  // The pedal is listed under its link, but its real folder lies outside the Pedals folder, so
  // deleting it would reach files that are not the program's to remove.
  fs::create_directory_symlink(outside / "elsewhere", rig.web.PedalsFolder() / "away");
  rig.Start();
  fs::remove_all(rig.web.PedalsFolder() / "gone");  // removed behind the program's back
  const World before = rig.Look();
  // Fixes the places the cases rely on: 0 is the linked pedal, 1 is Beta and 2 is the one whose
  // folder has gone. The list still has Gone because its folder was removed after the start.
  ASSERT_EQ(before.names, (std::vector<std::string>{"Away", "Beta", "Gone"}));
  const struct {
    int index;
    const char* error;
  } cases[] = {
      {0, "The pedal directory is outside the configured pedals directory."},
      {2, "The pedal directory could not be deleted."},
      {3, "The selected pedal no longer exists."},
      {-1, "The selected pedal no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(rig.Ask("deletePedal", {c.index}), json({{"error", c.error}}));
    EXPECT_EQ(rig.Look(), before);
  }
  EXPECT_TRUE(fs::exists(outside / "elsewhere/config.json"));
}

// The deletion first writes a record, then moves the folder aside, then removes it. Up to the move
// a failure is reported and nothing has changed; after it the pedal counts as deleted even if the
// clean-up is incomplete.
TEST(PedalDeletion, AFailureBeforeTheMoveChangesNothingAndOneAfterItStillDeletes) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.WritePedal("b", "Beta", "id-b");
  WriteFile(rig.web.PedalsFolder() / "a/NAM/x.nam", "{}");
  ASSERT_TRUE(PedalRepository::SaveFavorites({"Alpha", "Beta"}));
  rig.Start();
  const World before = rig.Look();
  // The record of the folder to be moved aside, then the move.
  for (const FileOperationKind kind :
       {FileOperationKind::kReplaceFile, FileOperationKind::kRename}) {
    SCOPED_TRACE(testsupport::KindName(kind));
    // Fails the first operation of the given kind and lasts for this round, so the next round
    // starts without a fault.
    FileOperationFaults fault(kind, 1);
    EXPECT_EQ(rig.Ask("deletePedal", {0}),
              json({{"error", "The pedal directory could not be deleted."}}));
    EXPECT_EQ(rig.Look(), before);
    testsupport::TreeSnapshot tree = testsupport::SnapshotTree(rig.web.PedalsFolder());
    // Taking the lock creates this file, which says nothing about the pedals, so it is left out of
    // the count.
    tree.erase(".stompforge-lock");
    // The six are the folder a with its config.json, its NAM folder and x.nam, and the folder b
    // with its config.json. A leftover record or a folder moved aside would make it seven.
    EXPECT_EQ(tree.size(), 6u);  // both pedals, nothing beside them
  }
  {
    // Held by another program: the deletion waits, then gives up without a change.
    pedalsfolder::Lock held = pedalsfolder::Lock::Acquire(rig.web.PedalsFolder());
    // Without this check a refusal below could have another cause. The lock is released at the end
    // of the block, which the deletions further down need.
    ASSERT_TRUE(held.IsHeld());
    EXPECT_EQ(rig.Ask("deletePedal", {0}),
              json({{"error", "The pedal directory could not be deleted."}}));
  }
  EXPECT_EQ(rig.Look(), before);
  // A removal stopping part-way leaves a leftover that the recovery pass after it removes; a
  // favourites file that cannot be written is no failure.
  // (The first file replaced is the deletion's record, the second the favourites.)
  for (const auto& [kind, n] :
       {std::pair{FileOperationKind::kRemove, 1}, std::pair{FileOperationKind::kReplaceFile, 2}}) {
    // Both rounds ask for place 0. The first deletes Alpha with a failing removal; Beta then moves
    // up and is deleted in the second, with a failing write of the favourites.
    SCOPED_TRACE(testsupport::KindName(kind));
    FileOperationFaults fault(kind, static_cast<size_t>(n));
    EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {0})));
    // Confirms that the fault was reached; a deletion that never met it would pass the line above
    // and prove nothing.
    EXPECT_TRUE(fault.Fired());
  }
  // Only the lock file is left, so the remains of Alpha's interrupted removal and the deletion
  // record have gone as well.
  EXPECT_EQ(testsupport::SnapshotTree(rig.web.PedalsFolder()),
            (testsupport::TreeSnapshot{{".stompforge-lock", "file "}}));
  EXPECT_TRUE(rig.Look().names.empty());
  // Alpha's entry was removed in the first round. In the second the favourites could not be
  // written, so Beta is still listed although its pedal is deleted.
  EXPECT_EQ(PedalRepository::LoadFavorites(), (std::vector<std::string>{"Beta"}));
}

// A user's entry named like the deletion record is never taken for it: no deletion runs while
// it is there, and the answer says which name is taken.
TEST(PedalDeletion, AUsersEntryNamedLikeTheRecordIsSaidAndKept) {
  // Three kinds of entry take the record's name in turn. Each must block the deletion with the
  // same message and keep its bytes.
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.Start();
  const fs::path record = rig.web.PedalsFolder() / ".stompforge-deletions";
  const std::string taken =
      "The pedal directory could not be deleted: the name .stompforge-deletions in the Pedals "
      "folder is taken by an entry that is not the program's deletion record. Move it out of "
      "the Pedals folder and try again.";
  // Names such as the program writes, far more than it ever leaves: past the record's bound.
  std::string grown;
  while (grown.size() <= (1u << 20)) grown += ownermark::NewName(".stompforge-deleting-") + "\n";
  // The second case writes a file below the record's name, which makes that name a folder.
  const struct {
    const char* what;
    fs::path file;  // written with the user's bytes
    std::string bytes;
  } cases[] = {
      {"a file of notes", record, "the user's"},
      {"a folder", record / "notes.txt", "the user's"},
      {"a record past its bound", record, grown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file, c.bytes);
    const World before = rig.Look();
    EXPECT_EQ(rig.Ask("deletePedal", {0}, "id-a"), json({{"error", taken}}));
    EXPECT_EQ(rig.Look(), before);
    EXPECT_EQ(ReadFile(c.file), c.bytes);
    // Clears a file and a folder alike, so the next case can create its entry under a free name.
    fs::remove_all(record);
  }
  // The same request succeeds once the name is free, so the refusals were due to the entry and
  // left the pedal fit to be deleted.
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {0}, "id-a")));
}

// The lock file's name taken by an entry the program cannot open and lock as its own file: every
// change of the Pedals folder is refused, saying which name is taken, and the entry stays.
TEST(PedalsFolderLock, AUsersEntryNamedLikeTheLockFileIsSaidAndKept) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha", "id-a");
  rig.Start();
  const fs::path lock = rig.web.PedalsFolder() / ".stompforge-lock";
  // The target of the link below. It lies outside the Pedals folder, and its text is read again at
  // the end to show that nothing was written through the link.
  WriteFile(rig.sourceRoot / "notes.txt", "the user's");
  // Each entry is made by a function, because it can be created only after the previous one has
  // been cleared. The functions return void, as the fatal assertion in the last one requires; such
  // a failure leaves that function, not the whole test.
  const struct {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
  } entries[] = {
      {"a folder", [&] { WriteFile(lock / "notes.txt", "the user's"); }, fs::file_type::directory},
      {"a link to a file", [&] { fs::create_symlink(rig.sourceRoot / "notes.txt", lock); },
       fs::file_type::symlink},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  // Four requests that change the Pedals folder by different routes. Each starts its answer with
  // its own message, and the part about the taken name is the same for all.
  const struct {
    const char* name;
    std::vector<json> params;
    const char* lead;
  } requests[] = {
      {"deletePedal", {0}, "The pedal directory could not be deleted"},
      {"savePedalThumbnail",
       {0, ImageDataUrl(Png("new"))},
       "The generated thumbnail could not be saved"},
      {"updatePedalSetup",
       {json{{"slotIndex", 0}, {"name", "Delta"}}},
       "config.json could not be written"},
      {"quickSetupPedal",
       {json{{"name", "New"}, {"namFolder", rig.source.string()}}},
       "The NAM files could not be copied"},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.what);
    // Removes whatever has the name at this point: a lock file the program left or the entry of
    // the round before.
    fs::remove_all(lock);
    entry.make();
    const World before = rig.Look();
    // A repository of its own reads the folder anew, independently of the list the running program
    // holds.
    PedalRepository listed;  // a folder of that name is no pedal
    listed.Reload();
    ASSERT_EQ(listed.Pedals().size(), 1u);
    EXPECT_EQ(listed.Pedals()[0].name, "Alpha");
    for (const auto& request : requests) {
      SCOPED_TRACE(request.name);
      EXPECT_EQ(rig.Ask(request.name, request.params, "id-a"),
                json({{"error", std::string(request.lead) +
                                    ": the name .stompforge-lock in the Pedals folder is taken by "
                                    "an entry that is not the program's lock file. Move it out of "
                                    "the Pedals folder and try again."}}));
      EXPECT_EQ(rig.Look(), before);
      // symlink_status looks at the entry itself. Following the link would report a regular file
      // and hide whether the link had been replaced.
      EXPECT_EQ(fs::symlink_status(lock).type(), entry.type);
    }
  }
  EXPECT_EQ(ReadFile(rig.sourceRoot / "notes.txt"), "the user's");
  fs::remove_all(lock);
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("deletePedal", {0}, "id-a")));
}

// ---- captures of the quick-setup folder ----

TEST(QuickSetupCaptures, RenamesInPlaceAndNeverOverAnotherEntry) {
  // Each case fills an empty folder, renames one capture by its place in the sorted list and
  // compares the names that are left. The folder is outside the Pedals folder, so the rule that
  // guards a pedal's captures does not apply.
  AuthoringRig rig;
  testsupport::TempFolder folder;
  rig.Start();
  rig.engine->quickSetupNamFolder = folder.path().string();
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int index;
    json name;
    json answer;  // null: the whole state
    std::vector<std::string> after;
  };
  const json nameTaken = {{"error", "A NAM file with this name already exists."}};
  const json notRenamed = {{"error", "The NAM file could not be renamed."}};
  const json noFile = {{"error", "The selected NAM file no longer exists."}};
  // A new name loses its directory part, a character such as * becomes _, and .nam is added unless
  // it is there: "../x/Clean*Tone" gives Clean_Tone.nam. The ending is matched by case, so
  // Lead.NAM becomes Lead.NAM.nam. A capture stays in its subfolder, and a folder of the same name
  // counts as taken. The name with a NUL is given its length 3, since a plain literal would end at
  // the NUL and be just "x".
  const std::vector<Case> cases = {
      {"a path and a star", {"amp-2.nam", "amp/x.nam"}, 0, "../x/Clean*Tone", nullptr,
       {"Clean_Tone.nam", "amp/x.nam"}},
      {"in its own subfolder", {"amp-2.nam", "amp/x.nam"}, 1, "y", nullptr,
       {"amp-2.nam", "amp/y.nam"}},
      {"an extension in capitals", {"a.nam"}, 0, "Lead.NAM", nullptr, {"Lead.NAM.nam"}},
      {"its own name", {"a.nam"}, 0, "a.nam", nullptr, {"a.nam"}},
      {"a taken name", {"a.nam", "b.nam"}, 0, "b", nameTaken, {"a.nam", "b.nam"}},
      {"a taken name of another kind", {"a.nam", "b.nam/c.nam"}, 0, "b.nam", nameTaken,
       {"a.nam", "b.nam/c.nam"}},
      {"an empty name", {"a.nam"}, 0, "", notRenamed, {"a.nam"}},
      {"a NUL", {"a.nam"}, 0, std::string("x\0y", 3), notRenamed, {"a.nam"}},
      {"an index past the end", {"a.nam"}, 1, "b", noFile, {"a.nam"}},
      {"a negative index", {"a.nam"}, -1, "b", noFile, {"a.nam"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    for (const std::string& file : c.files) WriteFile(folder / file, file);
    const json answer = rig.Ask("renameQuickSetupNamFile", {c.index, c.name});
    if (c.answer.is_null())
      EXPECT_TRUE(authoringtest::IsWholeState(answer));
    else
      EXPECT_EQ(answer, c.answer);
    // The full list is compared, so a second file touched by mistake, or a copy left under the old
    // name, fails the case.
    EXPECT_EQ(StompforgeFileUtils::NamFileNames(folder.path()), c.after);
  }
  EXPECT_EQ(ReadFile(folder / "amp-2.nam"), "");  // the renamed file kept its bytes above
  fs::remove_all(folder.path());
  fs::create_directories(folder.path());
  WriteFile(folder / "a.nam", "a");
  EXPECT_EQ(rig.Ask("renameQuickSetupNamFile", {0, 5}),
            json({{"error", authoringtest::kGenericError}}));
  {
    // The file system's own refusal gives the same answer as a name that cannot be used, and the
    // capture stays where it was.
    FileOperationFaults fault(FileOperationKind::kRename, 1);
    EXPECT_EQ(rig.Ask("renameQuickSetupNamFile", {0, "b"}), notRenamed);
  }
  EXPECT_EQ(ReadFile(folder / "a.nam"), "a");
}

// A folder chosen for a new pedal never reaches a pedal's captures, however it leads there;
// the editor renames its own pedal's captures, and saving, creating or leaving forgets them.
TEST(QuickSetupCaptures, OnlyAPedalsOwnEditorRenamesCapturesInThePedalsFolder) {
  // Permission depends on how the folder was reached. Picked in the chooser, a pedal's captures
  // are refused; opened through getPedalSetup, the same folder may be changed.
  AuthoringRig rig;
  const fs::path pedals = rig.web.PedalsFolder();
  rig.WritePedal("a", "Alpha", "id-a");
  WriteFile(pedals / "a/NAM/drive_1.nam", "{}");
  rig.WritePedal("b", "Beta", "id-b");
  WriteFile(pedals / "b/NAM/x.nam", "{}");
  testsupport::TempFolder outside;
  // The path of the link lies outside the Pedals folder while its target lies inside. A check of
  // the path's text alone would let this one through.
  fs::create_directory_symlink(pedals / "a/NAM", outside / "link");
  rig.Start();
  const json refused = {{"error", authoring::kCaptureOfAPedal}};
  const auto files = [&] {
    return std::vector{StompforgeFileUtils::NamFileNames(pedals / "a/NAM"),
                       StompforgeFileUtils::NamFileNames(pedals / "b/NAM")};
  };
  const auto before = files();

  struct Case {
    const char* what;
    fs::path folder;
  };
  // The folder above and the Pedals folder itself hold no captures directly, but the search goes
  // into subfolders, so a place in their list can still be a pedal's capture.
  for (const Case& c : {Case{"a pedal's captures", pedals / "a/NAM"},
                        Case{"a pedal folder", pedals / "a"},
                        Case{"the Pedals folder", pedals},
                        Case{"the folder above it", pedals.parent_path()},
                        Case{"a link to a pedal's captures", outside / "link"}}) {
    SCOPED_TRACE(c.what);
    rig.web.services.choices = {c.folder};
    // Choosing such a folder is allowed and shows up in the state; what is refused is the rename
    // that follows.
    ASSERT_EQ(rig.Ask("chooseQuickSetupNamFolder", {})["quickSetupNamFolder"], c.folder.string());
    EXPECT_EQ(rig.Ask("renameQuickSetupNamFile", {0, "renamed"}), refused);
    EXPECT_EQ(files(), before);
  }

  // The editor of Alpha renames Alpha's captures, but not Beta's when it picks them.
  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}, "id-a").contains("setup"));
  // This is the folder refused in the first case above. getPedalSetup has since made it the
  // capture folder of the pedal being edited.
  EXPECT_TRUE(authoringtest::IsWholeState(rig.Ask("renameQuickSetupNamFile", {0, "drive_2"})));
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(pedals / "a/NAM"),
            std::vector<std::string>{"drive_2.nam"});
  rig.web.services.choices = {pedals / "b/NAM"};
  // The choice replaces the editor's folder. Editing Alpha gives no right to the captures of Beta,
  // so the rename below is refused.
  rig.Ask("chooseQuickSetupNamFolder", {});
  EXPECT_EQ(rig.Ask("renameQuickSetupNamFile", {0, "y"}), refused);
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(pedals / "b/NAM"), std::vector<std::string>{"x.nam"});

  // Leaving the edit forgets the folder; so do a save and a new pedal, but not a failed save.
  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}, "id-a").contains("setup"));
  json state = rig.Ask("forgetQuickSetupNamFolder", {});
  EXPECT_TRUE(authoringtest::IsWholeState(state));
  EXPECT_EQ(state["quickSetupNamFolder"], "");
  EXPECT_EQ(state["quickSetupNamFiles"], json::array());
  // After the folder is forgotten the list is empty, so place 0 no longer exists. A page that
  // still shows the old list cannot rename anything with it.
  EXPECT_EQ(rig.Ask("renameQuickSetupNamFile", {0, "z"}),
            json({{"error", "The selected NAM file no longer exists."}}));

  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}, "id-a").contains("setup"));
  // The name belongs to the other pedal, so the save fails. The editor is still open at that point
  // and needs its folder, which is why it must be kept.
  EXPECT_EQ(rig.Ask("updatePedalSetup", {{{"slotIndex", 0}, {"name", "Beta"}}}, "id-a"),
            json({{"error", "A pedal with this name already exists."}}));
  EXPECT_EQ(rig.engine->quickSetupNamFolder, (pedals / "a/NAM").string());
  state = rig.Ask("updatePedalSetup", {{{"slotIndex", 0}, {"finish", "gloss"}}}, "id-a");
  ASSERT_TRUE(authoringtest::IsWholeState(state));
  EXPECT_EQ(state["quickSetupNamFolder"], "");
  // The note of whose captures these are goes together with the folder. If it stayed, a folder
  // chosen later could still be taken for the pedal's own.
  EXPECT_EQ(rig.engine->quickSetupPedalCaptures, "");

  rig.web.services.choices = {rig.source};
  rig.Ask("chooseQuickSetupNamFolder", {});
  state = rig.Ask("quickSetupPedal", {{{"name", "Newcomer"}, {"namFolder", rig.source.string()}}});
  ASSERT_TRUE(authoringtest::IsWholeState(state));
  EXPECT_EQ(state["quickSetupNamFolder"], "");
}

TEST(QuickSetupChoosers, FolderAndPicturesComeFromTheChoosers) {
  AuthoringRig rig;
  testsupport::TempFolder files;
  files.Write("fill.png", Png("fill"));
  rig.WritePedal("a", "Alpha");
  rig.Start();
  // One answer for each chooser call, in order: the folder, a cancelled folder, the picture, a
  // cancelled enclosure and the enclosure. An empty path stands for cancelling.
  rig.web.services.choices = {rig.source, "", files / "fill.png", "", files / "fill.png"};

  json answer = rig.Ask("chooseQuickSetupNamFolder", {});
  EXPECT_TRUE(authoringtest::IsWholeState(answer));
  EXPECT_EQ(answer["quickSetupNamFolder"], rig.source.string());
  answer = rig.Ask("chooseQuickSetupNamFolder", {});  // cancelled: kept, still the state
  EXPECT_EQ(answer["quickSetupNamFolder"], rig.source.string());
  // With no folder chosen yet the chooser opens at the Pedals folder; the second time it opens at
  // the folder chosen before.
  EXPECT_EQ(rig.web.services.chooserStarts,
            (std::vector<fs::path>{rig.web.PedalsFolder(), rig.source}));

  answer = rig.Ask("chooseQuickSetupPicture", {});
  EXPECT_EQ(answer["quickSetupPictureName"], "fill.png");
  // The picture is not in a pedal folder yet, so the page gets its bytes as a data URL and not a
  // web address as in getPedalSetup.
  EXPECT_EQ(answer["quickSetupPictureDataUrl"], ImageDataUrl(Png("fill")));
  // A cancelled picture chooser answers with a patch that changes nothing, whereas the cancelled
  // folder chooser above answered with the whole state.
  EXPECT_EQ(rig.Ask("choosePedalEnclosureImage", {}), json({{"__patch", true}}));
  EXPECT_EQ(rig.engine->enclosurePictureName, "");
  answer = rig.Ask("choosePedalEnclosureImage", {});
  EXPECT_EQ(answer["enclosurePictureName"], "fill.png");
  EXPECT_EQ(rig.web.services.chooserStarts.back(), fs::path());

  answer = rig.Ask("prepareQuickSetupMapping", {});
  EXPECT_TRUE(authoringtest::IsWholeState(answer));
  // The names are in plain text order, not by number: _10 comes before _5, since 1 sorts before 5.
  EXPECT_EQ(answer["quickSetupNamFiles"],
            json({"Fuzz_Gain_1.nam", "Fuzz_Gain_10.nam", "Fuzz_Gain_5.nam"}));

  // Leaving the setup forgets the pictures with the folder, and so does an edit of a pedal: the
  // next setup shows none of them.
  const auto expectNoPictures = [](const json& state, const char* when) {
    for (const char* key : {"quickSetupPictureDataUrl", "quickSetupPictureName",
                            "enclosurePictureDataUrl", "enclosurePictureName"})
      EXPECT_EQ(state[key], "") << when << ": " << key;
  };
  answer = rig.Ask("forgetQuickSetupNamFolder", {});
  EXPECT_EQ(answer["quickSetupNamFolder"], "");
  expectNoPictures(answer, "forgotten");
  // Both pictures are chosen again, so that the edit which follows has something to clear. After
  // the forgetting above, empty values would prove nothing.
  rig.web.services.choices = {files / "fill.png", files / "fill.png"};
  ASSERT_EQ(rig.Ask("chooseQuickSetupPicture", {})["quickSetupPictureName"], "fill.png");
  ASSERT_EQ(rig.Ask("choosePedalEnclosureImage", {})["enclosurePictureName"], "fill.png");
  ASSERT_TRUE(rig.Ask("getPedalSetup", {0}).contains("setup"));
  // The pictures are looked up in a separate getState, because getPedalSetup answers with the
  // pedal's document and not with the state.
  expectNoPictures(rig.Ask("getState", {}), "editing");
}

}  // namespace
