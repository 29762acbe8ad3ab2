// The setup document the editor opens an existing pedal with. It also points the quick-setup
// editor at the pedal's captures and repairs a stored "namFolder" that no longer names them
// (a record that cannot be read is kept aside first).

#include <mutex>

#include "authoring/PedalFileWrites.h"
#include "authoring/PedalFolders.h"
#include "authoring/RequestValues.h"
#include "base/FileStatus.h"
#include "engine/Stompforge.h"
#include "pedal/PedalFileNames.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool IsRegularLayerFile(const fs::path& path) {
  return StatFollowingLinks(path).kind == FileStatus::Kind::Regular;
}

// Each layer image gets the file URL of its file, for the reply only.
void AddLayerSourceUrls(json& setup, const fs::path& folder) {
  const auto layers = setup.find("advancedLayers");
  if (layers == setup.end() || !layers->is_object()) return;
  const auto images = layers->find("images");
  if (images == layers->end() || !images->is_array()) return;
  for (json& image : *images) {
    if (!image.is_object()) continue;
    const std::string file = authoring::TextOr(image, "imageFile", "");
    if (!file.empty()) image["sourceUrl"] = StompforgeFileUtils::FileWebUrl(folder / file);
  }
}

}  // namespace

json Stompforge::MakePedalSetup(int index, const std::optional<std::string>& pedalId) {
  // Held throughout, the capture scan included: the loader waits rather than reading a pedal
  // folder while its record is being repaired.
  const std::lock_guard<std::mutex> lock(repositoryLock);
  json result = json::object();
  if (!authoring::IsSelectedPedal(repository, index, pedalId)) return result;
  const fs::path folder = repository.Pedals()[static_cast<size_t>(index)].folder;
  const fs::path namFolder = folder / "NAM";
  const fs::path captures =
      StatFollowingLinks(namFolder).kind == FileStatus::Kind::Directory ? namFolder : folder;
  quickSetupNamFolder = captures.string();
  quickSetupPedalCaptures = quickSetupNamFolder;

  const fs::path recordFile = folder / "quicksetup.json";
  const std::optional<json> stored = authoring::ReadRecordKeepingUnreadable(recordFile);
  json setup = stored.value_or(json::object());
  if (authoring::TextOr(setup, "namFolder", "") != captures.string()) {
    setup["namFolder"] = captures.string();
    // A failed repair is tried again on the next request; the reply carries it anyway.
    if (stored) (void)StompforgeFileUtils::WriteJsonFile(recordFile, setup);
  }
  AddLayerSourceUrls(setup, folder);
  result["setup"] = std::move(setup);

  const fs::path picture = folder / pedalfiles::kFill;
  if (IsRegularLayerFile(picture)) {
    result["pictureDataUrl"] = StompforgeFileUtils::FileWebUrl(picture);
    result["pictureName"] = picture.filename().string();
  }
  const fs::path enclosure = folder / pedalfiles::kEnclosure;
  if (IsRegularLayerFile(enclosure)) {
    result["enclosurePictureDataUrl"] = StompforgeFileUtils::FileWebUrl(enclosure);
    result["enclosurePictureName"] = enclosure.filename().string();
  }
  result["namFiles"] = StompforgeFileUtils::NamFileNames(captures);
  return result;
}
