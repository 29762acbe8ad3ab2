// Fetches a tone's captures into a new folder, with the tone's attribution beside them, for
// the quick setup to turn into a pedal.
#include "base/AtomicWrite.h"
#include "services/RequestFlags.h"
#include "services/Tone3000Api.h"
#include "services/Tone3000Folders.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"
#include "services/ToneMetadata.h"

#include <chrono>
#include <system_error>

namespace {

// An empty architecture starts the fallback search in ListDownloadModels, an empty modelId keeps
// every listed model, and progress may be empty.
struct DownloadRequest {
  std::string toneId;
  std::string architecture;
  std::string modelId;
  Tone3000Progress progress;
};

// Removes the download folder unless the download answered success: after a failure, a
// cancel, a shutdown or an exception nothing is left for the quick setup to read.
struct DownloadFolder {
  DownloadFolder() = default;
  // Not copyable, because two owners of one path would let the first to end delete the other's
  // folder.
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  ~DownloadFolder() {
    if (!kept) Remove();
  }
  // Clears the path after deleting, so the destructor's call after a failed reply finds nothing
  // left to do. File system errors are dropped because this can run while an exception unwinds.
  void Remove() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
    path.clear();
  }
  std::filesystem::path path;
  bool kept = false;
};

// WorkerMain points the flags at the service's atomics for the length of the work and sets them to
// null afterwards, so null has to read as not set.
bool IsSet(const std::atomic<bool>* flag) {
  return flag != nullptr && flag->load();
}

// Milliseconds since the epoch. Two downloads of one tone within the same millisecond still get
// separate folders, since MakeNewFolder adds a number on a clash.
std::string StampNow() {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// HandleRateLimit fills the object for a 429 alone; with any other status the answer would stay an
// empty object.
nlohmann::json RateLimitAnswer(const HttpResult& result) {
  nlohmann::json answer = nlohmann::json::object();
  HandleRateLimit(result, answer);
  return answer;
}

// The models to fetch: with an empty architecture the newest that lists any, then none.
bool ListDownloadModels(const DownloadRequest& request, const std::string& token,
                        std::vector<nlohmann::json>& models, HttpResult& rateLimited) {
  if (!request.architecture.empty())
    return ListModels(request.toneId, request.architecture, token, models, rateLimited);
  // If "2" lists nothing and "1" lists three models, the loop ends there and the request with ""
  // is not made. A false from ListModels ends the search at once, with rateLimited left for the
  // caller to report.
  for (const char* architecture : {"2", "1", ""}) {
    if (!ListModels(request.toneId, architecture, token, models, rateLimited)) return false;
    if (!models.empty()) break;
  }
  return true;
}

// SafeName runs before the name meets a path, so "Amp/Clean" becomes "Amp_Clean.nam" in the
// download folder and not a file in a subfolder. The suffix test is case-sensitive.
std::string CaptureFileName(const nlohmann::json& model) {
  std::string file = SafeName(StringValue(model, "name", "model"));
  if (!file.ends_with(".nam")) file += ".nam";
  return file;
}

// Runs on the worker thread that Impl::Run starts. Each return goes through reply, which settles
// the folder before it answers; an exception skips reply and leaves the clean-up to the folder's
// destructor. The folder is declared first because reply holds a reference to it.
void RunDownload(const DownloadRequest& request, const Tone3000Answer& answer) {
  DownloadFolder folder;
  // Gone before any other answer arrives, so the page never sees a folder of a failure.
  const auto reply = [&](nlohmann::json result) {
    // A cancel wins over whatever result was ready, a finished download included.
    if (IsSet(gOperationCanceled)) result = {{"canceled", true}};
    // The success answer is the one that carries this member, so its presence stands for success.
    // During a shutdown no answer goes out, so nobody would take over the folder.
    folder.kept = result.contains("quickSetupNamFolder") && !IsSet(gRequestStopping);
    if (!folder.kept) folder.Remove();
    if (!IsSet(gRequestStopping)) answer(std::move(result));
  };
  const auto progress = [&](int done, int total, int saved, const std::string& file) {
    if (request.progress) request.progress(done, total, saved, file);
  };

  const std::string token = StoredToken();
  if (token.empty()) return reply(PleaseLogInAnswer());
  const HttpResult toneResult = ApiGet(ApiUrl("/api/v1/tones/" + Encode(request.toneId)), token);
  const nlohmann::json tone = Json(toneResult);
  if (IsLoginRefused(toneResult.status)) return reply(LoginExpiredAnswer());
  if (toneResult.status == 429) return reply(RateLimitAnswer(toneResult));
  // An array or a bare value is valid JSON too, so a success status alone does not prove that
  // there are members to read.
  if (!IsSuccess(toneResult.status) || !tone.is_object())
    return reply({{"error", "Tone3000 tone details could not be loaded."}});
  const nlohmann::json record = ToneMetadata(tone);
  // The record is const, so "id" must be present and a string, if only an empty one: the const
  // operator[] adds no missing member, and get_ref throws on another type.
  if (record["id"].get_ref<const std::string&>().empty())
    return reply({{"error", "Tone3000 returned incomplete tone details."}});

  std::vector<nlohmann::json> listed;
  HttpResult rateLimited;
  if (!ListDownloadModels(request, token, listed, rateLimited))
    return reply(RateLimitAnswer(rateLimited));
  std::vector<nlohmann::json> models;
  // StringValue writes an integer id as text, so an id of 42 matches the requested "42". The
  // models are moved out, and listed is not read again.
  for (nlohmann::json& model : listed)
    if (request.modelId.empty() || StringValue(model, "id", "") == request.modelId)
      models.push_back(std::move(model));
  if (models.empty()) return reply({{"error", "Tone3000 returned no NAM models for this tone."}});

  const std::filesystem::path root = DownloadRoot();
  // An empty root leaves the path empty, so a missing root and a failed folder share the one
  // answer below.
  if (!root.empty())
    folder.path = MakeNewFolder(root, "tone_" + SafeName(request.toneId) + "_" + StampNow());
  if (folder.path.empty())
    return reply({{"error", "The temporary Tone3000 folder could not be created."}});
  // Bytes that are not UTF-8 are replaced; the default handler would throw on them.
  const std::string metadata = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // Saved before the first capture, so no capture ever lies in the folder without its attribution.
  if (!ReplaceFileAtomically(folder.path / "tone3000.json", metadata))
    return reply({{"error", "Tone3000 attribution metadata could not be saved."}});

  const int total = static_cast<int>(models.size());
  int done = 0;
  int saved = 0;
  progress(0, total, 0, "");
  for (std::size_t index = 0; index < models.size(); ++index) {
    // Without this check the remaining models would each be tried and counted as failed after a
    // stop or cancel.
    if (IsRequestGivenUp()) return reply({{"canceled", true}});
    const nlohmann::json& model = models[index];
    const std::string url = StringValue(model, "model_url", "");
    if (url.empty()) continue;
    const std::string file = CaptureFileName(model);
    progress(done, total, saved, file);
    std::filesystem::path target = folder.path / file;
    // Models may share a name: a second "Clean" with id 7 is saved as "Clean_7.nam", where the
    // plain name would replace the first capture.
    if (PathExists(target))
      target = folder.path /
               (target.stem().string() + "_" + SafeName(StringValue(model, "id", "")) + ".nam");
    const HttpResult capture = ApiGet(url, token, RequestBodyLimit::Capture);
    // A rate limit ends the whole download, and reply deletes the captures saved so far.
    if (capture.status == 429) return reply(RateLimitAnswer(capture));
    // Written whole or not at all: a cut capture would reach the quick setup.
    if (IsSuccess(capture.status) && !capture.body.empty() &&
        ReplaceFileAtomically(target, capture.body))
      ++saved;
    // Counts captures tried, while saved counts files written: five models with one failed fetch
    // end at done 5 and saved 4.
    ++done;
    progress(done, total, saved, file);
  }
  if (IsRequestGivenUp()) return reply({{"canceled", true}});
  if (saved == 0) return reply({{"error", "Tone3000 model download failed."}});
  reply({{"quickSetupNamFolder", folder.path.string()},
         {"quickSetupFolderLabel", "Tone3000 (" + std::to_string(saved) + " models)"},
         {"modelCount", saved},
         {"tone3000", record}});
}

}  // namespace

void Tone3000Service::Download(std::string toneId, std::string architecture, std::string modelId,
                               Tone3000Callback callback, Tone3000Progress progress,
                               std::string downloadId) {
  // The request is moved into the closure because the work runs on another thread after this call
  // has returned.
  auto work = [request = DownloadRequest{std::move(toneId), std::move(architecture),
                                         std::move(modelId), std::move(progress)}](
                  const Tone3000Answer& answer) { RunDownload(request, answer); };
  impl_->Run(std::move(work), std::move(callback), std::move(downloadId));
}
