// Saving the editor's setup of an existing pedal: the request is checked, everything the
// save writes is worked out in memory (new captures copied into a staging folder), and then
// carried out as one change of the pedal folder (authoring/PedalFolderSave.h). The folder
// keeps its name; a failure leaves it as it was. The working out runs on the pedal-write
// worker; the checks before it and the commit after it run on the UI thread, under the Pedals
// folder lock and the save's marker all along.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/CaptureReplacement.h"
#include "authoring/LayerImages.h"
#include "authoring/PedalFileWrites.h"
#include "authoring/PedalFolderSave.h"
#include "authoring/PedalFolders.h"
#include "authoring/PictureConversion.h"
#include "authoring/RequestValues.h"
#include "authoring/SetupLayout.h"
#include "authoring/SetupSaveRequest.h"
#include "base/FileStatus.h"
#include "engine/Stompforge.h"
#include "pedal/PedalFileNames.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;
using authoring::FolderWrite;

namespace {

json SaveError(const std::string& message) {
  return {{"error", message}};
}

// The name the list shows, as the pedal reader takes it: "name", else "displayName", else the
// folder's name; members that are no text count as absent, as they do for the reader.
std::string DisplayName(const json& config, const fs::path& folder) {
  for (const char* key : {"name", "displayName"}) {
    const auto it = config.find(key);
    if (it != config.end() && it->is_string()) return it->get<std::string>();
  }
  return folder.filename().string();
}

struct SaveImage : pedalfiles::PagePicture {
  const char* error;
};

// The pictures in the order they are written.
constexpr SaveImage kImages[] = {
    {pedalfiles::kColourPicture, "pedal-colour.png could not be written."},
    {pedalfiles::kKnobPicture, "knob.png could not be written."},
    {pedalfiles::kTogglePicture, "toggle sprite could not be written."},
    {pedalfiles::kLedPicture, "LED sprite could not be written."},
    {pedalfiles::kThumbnailPicture, "thumb.png could not be written."},
    {pedalfiles::kEnclosurePicture, "pedal-rohling.png could not be written."},
    {pedalfiles::kFillPicture, "custom-picture.png could not be written."},
};

// Whether the pedal is drawn from the form's layers once saved: it has, or is given, a colour
// layer or an enclosure. An imported pedal's look is its own background until the form
// gives it one of them.
bool HasFormLook(const fs::path& folder, const std::vector<FolderWrite>& writes) {
  for (const char* file : {pedalfiles::kColour, pedalfiles::kEnclosure}) {
    const auto isGiven = [file](const FolderWrite& write) {
      return write.name == file && write.kind == FolderWrite::Kind::kBytes;
    };
    if (StatFollowingLinks(folder / file).kind == FileStatus::Kind::Regular ||
        std::any_of(writes.begin(), writes.end(), isGiven))
      return true;
  }
  return false;
}

struct PreparedSave {
  authoring::FolderSave change;
  std::string oldName;
  std::string newName;
};

// The pictures of "visualState"; the enclosure's bytes are kept for the layout canvas. Only a
// picture sent is written: one not sent, or sent as anything but its bytes (the page shows the
// pedal's own pictures by their file URLs), stays as it is. The refusal of a picture that cannot
// be stored, or nullptr.
const char* TakeImages(const json& visual, std::vector<FolderWrite>& writes,
                       std::vector<uint8_t>& enclosure, authoring::SentSprites& sprites) {
  for (const SaveImage& image : kImages) {
    std::vector<uint8_t> bytes =
        StompforgeFileUtils::DecodeDataUrl(authoring::TextOr(visual, image.key, ""));
    if (bytes.empty()) continue;
    if (const char* refusal = authoring::StoredAsPng(bytes)) return refusal;
    const std::string_view file = image.file;
    if (file == pedalfiles::kEnclosure) enclosure = bytes;
    sprites.knob |= file == "knob.png";
    sprites.toggle |= file == "toggle.png";
    sprites.led |= file == "led.png";
    writes.push_back(
        {image.file, FolderWrite::Kind::kBytes, std::move(bytes), nullptr, image.error});
  }
  return nullptr;
}

// Everything the save writes, in memory, and new captures in the staging folder (a copy that
// gives up once `isStopped` says so). The reply's failure sentence, or an empty text.
std::string Prepare(const json& request, const fs::path& folder, PreparedSave& save,
                    const std::function<bool()>& isStopped) {
  std::vector<FolderWrite>& writes = save.change.writes;
  const fs::path ownCaptures = folder / std::string(savejournal::kCaptures);
  // Both records are written anew; one that cannot be read is kept aside first, once nothing
  // else can refuse the save.
  const fs::path recordFile = folder / "quicksetup.json";
  authoring::StoredRecord storedRecord = authoring::ReadRecord(recordFile);
  // The record as stored names the layer pictures the pedal has (an unreadable one names none).
  const json stored = storedRecord.document;
  json record = std::move(storedRecord.document);
  for (const auto& [key, value] : request.items())
    if (key != "slotIndex" && key != "visualState") record[key] = value;
  record["namFolder"] = ownCaptures.string();
  std::vector<authoring::LayerImage> layers;
  if (const char* refusal = authoring::TakeLayerImages(record, stored, folder, layers))
    return refusal;
  if (authoring::IsStoredRecordTooLarge(record)) return authoring::kSetupTooLargeError;
  for (authoring::LayerImage& layer : layers)
    writes.push_back({std::move(layer.file), FolderWrite::Kind::kBytes, std::move(layer.bytes),
                      nullptr, "An advanced image layer could not be written."});
  for (std::string& dropped : authoring::DroppedLayerFiles(stored, record))
    writes.push_back({std::move(dropped), FolderWrite::Kind::kRemove, {}, nullptr,
                      "An advanced image layer could not be removed."});

  const fs::path configFile = folder / "config.json";
  authoring::StoredRecord storedConfig = authoring::ReadRecord(configFile);
  json config = std::move(storedConfig.document);
  save.oldName = DisplayName(config, folder);
  const auto id = config.find("id");
  if (id == config.end() || !id->is_string() || id->get<std::string>().empty())
    config["id"] = folder.filename().string();
  for (const char* key : {"name", "manufacturer", "category"}) {
    const std::string value = authoring::TextOr(request, key, "");
    if (!value.empty()) config[key] = value;
  }
  if (request.contains("scanMode")) config["scan_mode"] = authoring::TextOr(request, "scanMode", "");

  const bool remap = authoring::FlagOr(request, "remapControls", false);
  fs::path captures = ownCaptures;
  if (remap && request.contains("namFolder")) {
    authoring::CaptureSource source = authoring::CaptureSource::kOwn;
    const std::string failure = authoring::StageCaptures(
        folder, authoring::TextOr(request, "namFolder", ""), &source, isStopped);
    if (!failure.empty()) return failure;
    if (source == authoring::CaptureSource::kStaged) {
      captures = folder / std::string(savejournal::kCaptureStaging);
      save.change.isReplacingCaptures = true;
    }
  }
  if (remap)
    authoring::RefreshCaptureOrigin(config, captures);
  else
    authoring::RefreshCaptureValues(config, captures);

  if (request.contains("visualState") && request["visualState"].is_object()) {
    std::vector<uint8_t> enclosure;
    authoring::SentSprites sprites;
    if (const char* refusal = TakeImages(request["visualState"], writes, enclosure, sprites))
      return refusal;
    const authoring::LayoutCanvas canvas = authoring::MeasureCanvas(folder, enclosure, config);
    authoring::LayOutSetup(config, request, canvas, captures, sprites);
  }
  // config.json calls "quick" a pedal drawn from the form's layers: an imported pedal saved
  // without a look from the form keeps what its file said.
  if (HasFormLook(folder, writes)) config["setup_mode"] = "quick";

  if (authoring::IsStoredRecordTooLarge(config)) return authoring::kSetupTooLargeError;
  const auto keepAside = [](const authoring::StoredRecord& stored, const fs::path& file) {
    return stored.isUnreadable ? authoring::KeepUnreadableRecord(file) : std::string();
  };
  std::string failure = keepAside(storedRecord, recordFile);
  if (failure.empty()) failure = keepAside(storedConfig, configFile);
  if (!failure.empty()) return failure;

  save.newName = DisplayName(config, folder);
  writes.push_back({"config.json", FolderWrite::Kind::kJson, {}, std::move(config),
                    "config.json could not be written."});
  writes.push_back({"quicksetup.json", FolderWrite::Kind::kJson, {}, std::move(record),
                    "quicksetup.json could not be written."});
  return "";
}

// A favourite goes by name: a renamed pedal keeps its star.
void RenameFavorite(const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return;
  std::vector<std::string> favorites = PedalRepository::LoadFavorites();
  const auto end = std::remove(favorites.begin(), favorites.end(), oldName);
  if (end == favorites.end()) return;
  favorites.erase(end, favorites.end());
  if (std::find(favorites.begin(), favorites.end(), newName) == favorites.end())
    favorites.push_back(newName);
  (void)PedalRepository::SaveFavorites(favorites);  // the pedal is saved; only the star is lost
}

// A save between its start and its end: the lock, the save's marker, and what the worker
// prepared (new captures staged in the pedal folder). Dropped before its commit, it finishes
// the save as the recovery pass would (what was staged goes), removes the marker, then frees
// the lock.
struct SetupSaveWrite {
  explicit SetupSaveWrite(json saveRequest) : request(std::move(saveRequest)) {}
  pedalsfolder::Lock lock;
  fs::path folder;
  std::optional<pedalsfolder::SaveMark> mark;
  bool isStaged = false;  // something of the save may lie in the folder until it is recovered
  json request;
  PreparedSave save;
  std::string failure = "config.json could not be written.";  // until Prepare ran

  void Drop() {
    if (isStaged) (void)savejournal::RecoverPedalFolder(folder);
    isStaged = false;
    mark.reset();
    lock.Release();
  }
  ~SetupSaveWrite() { Drop(); }
  SetupSaveWrite(const SetupSaveWrite&) = delete;
  SetupSaveWrite& operator=(const SetupSaveWrite&) = delete;
};

}  // namespace

Stompforge::PedalWriteJob Stompforge::SavePedalSetup(const json& request,
                                                     const std::optional<std::string>& pedalId) {
  const auto refuse = [](const std::string& message) {
    return PedalWriteJob{SaveError(message), {}, {}};
  };
  // Every member is type-checked before anything is read from or written to the disk.
  authoring::CheckSaveRequestTypes(request);
  const int32_t slot = authoring::IntegerOr(request, "slotIndex", -1);
  const std::string newName = authoring::TextOr(request, "name", "");
  fs::path folder;
  {
    const std::lock_guard<std::mutex> lock(repositoryLock);
    if (!authoring::IsSelectedPedal(repository, slot, pedalId))
      return refuse("The selected pedal no longer exists.");
    const auto& pedals = repository.Pedals();
    const PedalDefinition& pedal = pedals[static_cast<size_t>(slot)];
    folder = pedal.folder;
    // The save marker beside the folder is named after it (a folder made by hand or by an
    // older version may be too long for that).
    if (folder.filename().native().size() > authoring::kMaxPedalFolderNameBytes)
      return refuse("This pedal's folder name is too long to save into.");
    // Favourites go by name: two pedals of one name would share a star.
    if (!newName.empty() && newName != pedal.name) {
      // The folder keeps its name, but the pedal's name must still make a folder name that
      // fits, as it would for a new pedal (an export of it is imported by that name).
      if (authoring::PedalFolderName(newName).size() > authoring::kMaxPedalFolderNameBytes)
        return refuse(authoring::kPedalNameTooLong);
      const std::string lowered = StompforgeFileUtils::Lowercase(newName);
      for (size_t i = 0; i < pedals.size(); ++i)
        if (i != static_cast<size_t>(slot) &&
            StompforgeFileUtils::Lowercase(pedals[i].name) == lowered)
          return refuse("A pedal with this name already exists.");
    }
  }

  auto write = std::make_shared<SetupSaveWrite>(request);
  write->folder = folder;
  write->lock = pedalsfolder::Lock::Acquire(PedalRepository::PedalsFolder());
  if (!write->lock.IsHeld())
    return refuse(pedalsfolder::WithCause(
        "config.json could not be written.",
        pedalsfolder::TakenLockName(PedalRepository::PedalsFolder())));
  // The marker leads the recovery pass to this folder should the program die mid-save; it
  // goes when the save is over, whatever its end (the lock is still held then).
  if (std::string taken; !pedalsfolder::MarkSave(folder, &taken))
    return refuse(taken.empty() ? "config.json could not be written."
                                : "config.json could not be written: " + taken);
  write->mark.emplace(write->folder);

  PedalWriteJob job;
  // The long part (new captures copied into the folder's staging place): files only, in the
  // folder the marker and the lock keep for this save.
  job.work = [write](const std::function<bool()>& isStopping) {
    // What an earlier save of this pedal left unfinished is finished first.
    (void)savejournal::RecoverPedalFolder(write->folder);
    write->isStaged = true;
    write->failure = Prepare(write->request, write->folder, write->save, isStopping);
    if (!write->failure.empty()) {
      (void)savejournal::RecoverPedalFolder(write->folder);  // drops staged captures
      write->isStaged = false;
    }
  };
  job.finish = [this, write, slot]() -> json {
    if (write->failure.empty()) {
      write->failure = authoring::CommitFolderSave(write->folder, write->save.change);
      // The commit finishes or undoes itself (a journal it leaves is the next pass's).
      write->isStaged = false;
    }
    write->Drop();
    if (!write->failure.empty()) return SaveError(write->failure);

    RenameFavorite(write->save.oldName, write->save.newName);
    const fs::path& folder = write->folder;
    authoring::FinishPedalsFolderChange(*this, [&folder, slot](const PedalRepository& repo) {
      const auto& pedals = repo.Pedals();
      const auto found = std::find_if(pedals.begin(), pedals.end(),
                                      [&folder](const auto& p) { return p.folder == folder; });
      return found == pedals.end() ? slot : static_cast<int32_t>(found - pedals.begin());
    });
    return {{"saved", true}};
  };
  return job;
}
