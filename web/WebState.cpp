// The page's whole state document and the patch of the live engine values.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "pedal/StompforgeFileUtils.h"
#include "services/Tone3000TokenStore.h"
#include "web/WebControls.h"
#include "web/WebJson.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kAppVersion = "1.0.6";

// One build's reading of settings.json. A key of the wrong type or a file that fails to
// read counts as absent, so a single bad value never blanks the whole page; what was set
// aside is reported once per build.
class StateReader {
 public:
  explicit StateReader(json settings) : settings_(std::move(settings)) {
    if (!settings_.is_object()) settings_ = json::object();
  }
  ~StateReader() {
    if (problems_.empty()) return;
    std::fprintf(stderr, "Stompforge web state: taken as absent: %s\n", problems_.c_str());
  }
  StateReader(const StateReader&) = delete;
  StateReader& operator=(const StateReader&) = delete;

  bool Bool(const char* key, bool fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    Note(std::string("setting \"") + key + "\"");
    return fallback;
  }
  std::string String(const char* key, const std::string& fallback) {
    const json* value = Find(key);
    if (!value) return fallback;
    if (value->is_string()) return value->get<std::string>();
    Note(std::string("setting \"") + key + "\"");
    return fallback;
  }
  json Any(const char* key, json fallback) {
    const json* value = Find(key);
    return value ? *value : fallback;
  }

  // A file operation that may throw for reasons other than absence.
  template <typename Result, typename Operation>
  Result File(const fs::path& path, Operation operation) {
    try {
      return operation(path);
    } catch (const std::exception& e) {
      Note(e.what());
      return Result{};
    }
  }

 private:
  const json* Find(const char* key) const {
    const auto it = settings_.find(key);
    return it == settings_.end() ? nullptr : &*it;
  }
  void Note(const std::string& what) {
    if (!problems_.empty()) problems_ += "; ";
    problems_ += what;
  }

  json settings_;
  std::string problems_;
};

std::string FileName(const std::string& path) {
  return path.empty() ? "No model loaded" : fs::path(path).filename().string();
}

std::string CopyLoadedPath(const CaptureEngine& capture) {
  const std::lock_guard<std::mutex> lock(capture.statusMutex);
  return capture.loadedPath;
}

void AddEngineKeys(const Stompforge& engine, json& doc) {
  doc["modelSize"] = webbridge::Widened(engine.modelSize.load());
  doc["settingsModelSize"] = webbridge::Widened(engine.modelSize.load() * 100.0f);
  webbridge::AddModelSizeStatus(engine, doc);
  doc["inputGainDb"] = webbridge::Widened(engine.inputGainDb.load());
  doc["outputGainDb"] = webbridge::Widened(engine.outputGainDb.load());
  doc["outputMuted"] = engine.outputMuted.load();
}

void AddSettingsKeys(StateReader& settings, json& doc) {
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
  doc["mainBackgroundUrl"] = settings.File<std::string>(
      background, [](const fs::path& p) { return StompforgeFileUtils::FileWebUrl(p); });
  doc["mainBackgroundName"] =
      settings.String("mainBackgroundName", background.filename().string());
}

void AddSignInKeys(json& doc) {
  const Tone3000Tokens tokens = Tone3000TokenStore::Load();
  const double now = static_cast<double>(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count() /
      1000);
  bool connected = !tokens.refreshToken.empty();
  if (!connected && !tokens.accessToken.empty())
    connected = tokens.expiresAt <= 0 || now + 30000 < tokens.expiresAt;
  doc["tone3000Status"] = connected                      ? "Logged in"
                          : !tokens.accessToken.empty() ? "Login expired"
                                                          : "Not logged in";
  doc["tone3000LoginLabel"] = "Login";
  doc["tone3000Connected"] = connected;
}

void AddQuickSetupKeys(const Stompforge& engine, StateReader& reader, json& doc) {
  const std::string& folder = engine.quickSetupNamFolder;
  doc["quickSetupMappingRows"] =
      folder.empty() ? json::array()
                     : reader.File<json>(folder, [](const fs::path& p) {
                         return StompforgeFileUtils::DetectQuickSetupMappingRows(p);
                       });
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
  const std::lock_guard<std::mutex> lock(repositoryLock);
  json doc = json::object();
  doc["currentPedalIndex"] = activePedalIndex.load();
  doc["totalPedalCount"] = repository.Pedals().size();
  doc["activeNamFileName"] = FileName(CopyLoadedPath(namEngine));
  AddEngineKeys(*this, doc);
  doc["standaloneAudioAvailable"] = appHost != nullptr;
  doc["pedalsFolder"] = PedalRepository::PedalsFolder().string();
  doc["favorites"] = PedalRepository::LoadFavorites();

  StateReader reader(SettingsStore::Read(PedalRepository::ProgramFolder() / "settings.json"));
  AddSettingsKeys(reader, doc);
  AddSignInKeys(doc);
  AddQuickSetupKeys(*this, reader, doc);
  return doc;
}

json Stompforge::MakeWebPatch() const {
  json patch = json::object();
  patch["__patch"] = true;
  patch["currentPedalIndex"] = activePedalIndex.load();
  patch["activeNamFileName"] = FileName(CopyLoadedPath(namEngine));
  AddEngineKeys(*this, patch);
  return patch;
}
