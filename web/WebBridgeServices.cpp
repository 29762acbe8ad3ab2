/*
 * Passes the calls of the request handlers on to PlatformDialogs or to the engine's noticeService,
 * tone3000Service and appHost. The class holds no data and receives the engine with each call that
 * needs it, so one shared instance can serve several engines. Callers reach it through ServicesOf,
 * which prefers the engine's own replacement.
 */
#include "web/WebBridgeServices.h"

#include <utility>

#include "engine/Stompforge.h"
#include "services/PlatformDialogs.h"

std::filesystem::path WebBridgeServices::ChooseDirectory(const std::filesystem::path& start) {
  return PlatformDialogs::ChooseDirectory(start);
}

std::filesystem::path WebBridgeServices::ChooseImageFile(const std::filesystem::path& start) {
  return PlatformDialogs::ChooseImageFile(start);
}

bool WebBridgeServices::OpenExternalUrl(const std::string& url) {
  return PlatformDialogs::OpenExternalUrl(url);
}

// Exceptions pass through untouched. FetchNoticesFor depends on that: its catch block releases the
// requests that joined the fetch.
void WebBridgeServices::CheckNotices(Stompforge& engine, std::string version,
                                     NoticeService::Callback callback) {
  engine.noticeService.Check(std::move(version), std::move(callback));
}

void WebBridgeServices::Tone3000Login(Stompforge& engine, Tone3000Callback callback) {
  engine.tone3000Service.Login(std::move(callback));
}

void WebBridgeServices::Tone3000Select(Stompforge& engine, Tone3000Callback callback) {
  engine.tone3000Service.Select(std::move(callback));
}

// Takes no callback, unlike login and select, so nothing arrives later through the result queue
// for this call.
void WebBridgeServices::Tone3000Disconnect(Stompforge& engine) {
  engine.tone3000Service.Disconnect();
}

void WebBridgeServices::Tone3000CancelAuthorization(Stompforge& engine) {
  engine.tone3000Service.CancelAuthorization();
}

void WebBridgeServices::Tone3000Search(Stompforge& engine, std::string query, int page,
                                       std::string sort, Tone3000Callback callback) {
  engine.tone3000Service.Search(std::move(query), page, std::move(sort), std::move(callback));
}

void WebBridgeServices::Tone3000List(Stompforge& engine, std::string library, int page,
                                     Tone3000Callback callback) {
  engine.tone3000Service.List(std::move(library), page, std::move(callback));
}

void WebBridgeServices::Tone3000Details(Stompforge& engine, std::string toneId,
                                        Tone3000Callback callback) {
  engine.tone3000Service.Details(std::move(toneId), std::move(callback));
}

// The job id given here is the one Tone3000CancelDownload takes to name the download. Progress and
// final result travel through separate callbacks, which QueueDownloadProgress and
// QueueDownloadResult tag with a job id, so the page can match both to one job.
void WebBridgeServices::Tone3000Download(Stompforge& engine, std::string toneId,
                                         std::string architecture, std::string modelId,
                                         Tone3000Callback callback, Tone3000Progress progress,
                                         std::string jobId) {
  engine.tone3000Service.Download(std::move(toneId), std::move(architecture), std::move(modelId),
                                  std::move(callback), std::move(progress), std::move(jobId));
}

void WebBridgeServices::Tone3000CancelDownload(Stompforge& engine, const std::string& jobId) {
  engine.tone3000Service.CancelDownload(jobId);
}

// To be asked before the two audio settings calls below: both dereference appHost without testing
// it, and it is null when the engine has no standalone host.
bool WebBridgeServices::HasAudioHost(Stompforge& engine) {
  return engine.appHost != nullptr;
}

plugin::PluginAPPHost::AudioSettingsState WebBridgeServices::GetAudioSettingsState(
    Stompforge& engine) {
  return engine.appHost->GetAudioSettingsState();
}

// The host writes its message straight into the caller's string, so `error` is worth reading only
// after a false return.
bool WebBridgeServices::ApplyAudioSettingsState(Stompforge& engine,
                                                const plugin::PluginAPPHost::AppState& requested,
                                                std::string& error) {
  return engine.appHost->ApplyAudioSettingsState(requested, error);
}

// The replacement is looked up on each call, so one set later takes effect from the next call on.
// A reference obtained earlier still points to the previous object, so fetch it anew rather than
// keep it.
WebBridgeServices& ServicesOf(Stompforge& engine) {
  // Built on first use and shared by the engines without a replacement; the language makes this
  // initialization happen once even when threads race for it.
  static WebBridgeServices platform;
  return engine.webServices ? *engine.webServices : platform;
}
