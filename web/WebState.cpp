// The page's whole state document and the patch of the live engine values.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/PluginAPPHost.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "pedal/StompforgeFileUtils.h"
#include "services/Tone3000TokenStore.h"
#include "web/ControlAssets.h"
#include "web/WebControls.h"
#include "web/WebJson.h"
#include "web/WebPedalEntry.h"
#include "web/WebStateReader.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kAppVersion = "1.0.6";

// "/captures/amp.nam" gives "amp.nam"; an empty path gives the text the page shows in place of a
// name.
std::string FileName(const std::string& path) {
  return path.empty() ? "No model loaded" : fs::path(path).filename().string();
}

// Returns a copy, because a reference would be read after the lock is gone. CopyLoadFailure locks
// separately, so the path and the failure of one state can stem from different moments.
std::string CopyLoadedPath(const CaptureEngine& capture) {
  const std::lock_guard<std::mutex> lock(capture.statusMutex);
  return capture.loadedPath;
}

std::string CopyLoadFailure(const CaptureEngine& capture) {
  const std::lock_guard<std::mutex> lock(capture.statusMutex);
  return capture.loadFailure;
}

// Shared by MakeWebState and MakeWebPatch, so a key added here reaches the page both ways.
void AddEngineKeys(const Stompforge& engine, json& doc) {
  doc["modelSize"] = webbridge::Widened(engine.modelSize.load());
  // The same size as a percentage: 0.5 is sent as 50.
  doc["settingsModelSize"] = webbridge::Widened(engine.modelSize.load() * 100.0f);
  webbridge::AddModelSizeStatus(engine, doc);
  doc["inputGainDb"] = webbridge::Widened(engine.inputGainDb.load());
  doc["outputGainDb"] = webbridge::Widened(engine.outputGainDb.load());
  doc["outputMuted"] = engine.outputMuted.load();
}

// The fallbacks are what a fresh install shows: donation note and both notices on, no consent
// answer, neutral accent.
void AddSettingsKeys(webbridge::StateReader& settings, json& doc) {
  doc["showDonationDisclaimer"] = !settings.Bool("hideDonationDisclaimer", false);
  doc["appVersion"] = kAppVersion;
  doc["noticeConsent"] = settings.String("noticeConsent", "");
  doc["noticeSkippedVersion"] = settings.String("noticeSkippedVersion", "");
  doc["showUpdateNotices"] = settings.Bool("showUpdateNotices", true);
  doc["showNewsNotices"] = settings.Bool("showNewsNotices", true);
  doc["dismissedNewsIds"] = settings.Any("dismissedNewsIds", json::array());
  doc["noticeSupported"] = true;
  doc["accentColor"] = settings.String("accentColor", "neutral");

  const std::string file = settings.String("mainBackgroundFile", "");
  if (file.empty()) {
    doc["mainBackgroundUrl"] = "";
    doc["mainBackgroundName"] = "Default Background";
    return;
  }
  const fs::path background = PedalRepository::ProgramFolder() / file;
  // A failure while building the URL is noted by the reader and leaves the URL empty; the rest of
  // the state is still built.
  doc["mainBackgroundUrl"] = settings.File<std::string>(
      background, [](const fs::path& p) { return StompforgeFileUtils::FileWebUrl(p); });
  // A stored display name wins; without one the file's own name is shown.
  doc["mainBackgroundName"] = settings.String("mainBackgroundName", background.filename().string());
}

void AddSignInKeys(json& doc) {
  const Tone3000Tokens tokens = Tone3000TokenStore::Load();
  // Milliseconds since the epoch: the microsecond count is divided as an integer, then widened to
  // compare with expiresAt.
  const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count() /
                                         1000);
  // A refresh token counts as connected even when the access token has run out.
  bool connected = !tokens.refreshToken.empty();
  if (!connected && !tokens.accessToken.empty())
    connected = tokens.expiresAt <= 0 || now + 30000 < tokens.expiresAt;
  doc["tone3000Status"] = connected                     ? "Logged in"
                          : !tokens.accessToken.empty() ? "Login expired"
                                                        : "Not logged in";
  doc["tone3000LoginLabel"] = "Login";
  doc["tone3000Connected"] = connected;
}

void AddQuickSetupKeys(const Stompforge& engine, webbridge::StateReader& reader, json& doc) {
  const std::string& folder = engine.quickSetupNamFolder;
  // An empty folder means none was chosen, and the file system is not touched.
  doc["quickSetupMappingRows"] =
      folder.empty() ? json::array() : reader.File<json>(folder, [](const fs::path& p) {
        return StompforgeFileUtils::DetectQuickSetupMappingRows(p);
      });
  // A failed File<json> returns a null value, which is turned into an array so the page can
  // iterate over it. The file list below needs no such step: its empty result is already a list.
  if (!doc["quickSetupMappingRows"].is_array()) doc["quickSetupMappingRows"] = json::array();
  doc["systemFonts"] = json::array();
  doc["quickSetupNamFolder"] = folder;
  doc["quickSetupFolderLabel"] =
      folder.empty() ? std::string("Choose path...") : fs::path(folder).filename().string();
  doc["quickSetupNamFiles"] =
      folder.empty() ? std::vector<std::string>{}
                     : reader.File<std::vector<std::string>>(folder, [](const fs::path& p) {
                         return StompforgeFileUtils::NamFileNames(p);
                       });
  doc["quickSetupPictureDataUrl"] = engine.quickSetupPictureDataUrl;
  doc["quickSetupPictureName"] = engine.quickSetupPictureName;
  doc["enclosurePictureDataUrl"] = engine.enclosurePictureDataUrl;
  doc["enclosurePictureName"] = engine.enclosurePictureName;
  doc["controlImageDataUrl"] = engine.controlImageDataUrl;
}

}  // namespace

json Stompforge::MakeWebState() {
  // Held for the whole build, so the pedals cannot change between keys under code that takes the
  // same lock. The mutex is not recursive: a caller must not hold it. The capture's statusMutex is
  // taken inside it, so code holding that one must not wait for this one.
  const std::lock_guard<std::mutex> lock(repositoryLock);
  json doc = json::object();
  doc["currentPedalIndex"] = activePedalIndex.load();
  doc["totalPedalCount"] = repository.Pedals().size();
  doc["activeNamFileName"] = FileName(CopyLoadedPath(namEngine));
  doc["modelLoadError"] = CopyLoadFailure(namEngine);
  AddEngineKeys(*this, doc);
  doc["standaloneAudioAvailable"] = appHost != nullptr;
  doc["audioStopped"] = appHost ? appHost->StopReason() : std::string();
  // Read once for the whole state: every key below comes from this one reading.
  SettingsStore::Reading settings =
      SettingsStore::ReadWithProblem(PedalRepository::ProgramFolder() / "settings.json");
  // The folder, the favorites and the problem are taken before the document is moved into the
  // reader below; afterwards it can be read only through the reader.
  doc["pedalsFolder"] = PedalRepository::PedalsFolderOf(settings.document).string();
  const std::vector<std::string> favorites = PedalRepository::FavoritesOf(settings.document);
  doc["favorites"] = favorites;
  doc["settingsFileProblem"] = std::move(settings.problem);

  webbridge::StateReader reader(std::move(settings.document));
  AddSettingsKeys(reader, doc);
  AddSignInKeys(doc);
  AddQuickSetupKeys(*this, reader, doc);
  doc["controlAssets"] = webbridge::MakeControlAssetLibrary(reader);

  json pedals = json::array();
  // One snapshot serves the whole list, so a knob turned during the build cannot differ between
  // entries.
  const std::array<float, kNumKnobParams> knobs = SnapshotParameters();
  const auto& definitions = repository.Pedals();
  for (size_t i = 0; i < definitions.size(); i++)
    pedals.push_back(webbridge::MakePedalEntry(static_cast<int32_t>(i), definitions[i], favorites,
                                               knobs, reader));
  doc["pedals"] = std::move(pedals);
  return doc;
}

void Stompforge::OnAudioStatus(const std::string& stopped) {
  // A status that comes before the page is ready is dropped; the full state carries "audioStopped"
  // itself.
  if (pageReady.load()) PushWebPatch({{"__patch", true}, {"audioStopped", stopped}});
}

void Stompforge::OnAudioPeriod(unsigned frames) {
  if (pageReady.load()) PushWebPatch({{"__patch", true}, {"audioPeriod", frames}});
}

// Takes no repository lock itself, unlike MakeWebState. "__patch" marks the document as a partial
// update.
json Stompforge::MakeWebPatch() const {
  json patch = json::object();
  patch["__patch"] = true;
  patch["currentPedalIndex"] = activePedalIndex.load();
  patch["activeNamFileName"] = FileName(CopyLoadedPath(namEngine));
  patch["modelLoadError"] = CopyLoadFailure(namEngine);
  AddEngineKeys(*this, patch);
  return patch;
}
