#pragma once
// The bridge's background services scripted: calls are recorded, callbacks kept for the test
// to fire on threads of its own; the audio host answers from a settings state the test sets.

#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/web/WebHarness.h"

namespace webtest {

class ScriptedBackground : public ScriptedServices {
 public:
  // One call as {"op": name, ...arguments}.
  std::vector<nlohmann::json> calls;
  std::vector<Tone3000Callback> callbacks;  // in call order
  std::vector<Tone3000Progress> progress;
  std::vector<NoticeService::Callback> noticeCallbacks;
  bool checkThrows = false;

  bool hasHost = true;
  plugin::PluginAPPHost::AudioSettingsState audio;
  std::vector<plugin::PluginAPPHost::AppState> applied;
  // The host's verdict on applied settings; true (and the settings taken) when unset.
  std::function<bool(const plugin::PluginAPPHost::AppState&, std::string&)> verdict;

  void CheckNotices(Stompforge&, std::string version, NoticeService::Callback callback) override {
    calls.push_back({{"op", "check"}, {"version", version}});
    if (checkThrows)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    noticeCallbacks.push_back(std::move(callback));
  }
  void Tone3000Login(Stompforge&, Tone3000Callback callback) override {
    Record({{"op", "login"}}, std::move(callback));
  }
  void Tone3000Select(Stompforge&, Tone3000Callback callback) override {
    Record({{"op", "select"}}, std::move(callback));
  }
  void Tone3000Disconnect(Stompforge&) override { calls.push_back({{"op", "disconnect"}}); }
  void Tone3000CancelAuthorization(Stompforge&) override {
    calls.push_back({{"op", "cancelAuthorization"}});
  }
  void Tone3000Search(Stompforge&, std::string query, int page, std::string sort,
                      Tone3000Callback callback) override {
    Record({{"op", "search"}, {"query", query}, {"page", page}, {"sort", sort}},
           std::move(callback));
  }
  void Tone3000List(Stompforge&, std::string library, int page,
                    Tone3000Callback callback) override {
    Record({{"op", "list"}, {"library", library}, {"page", page}}, std::move(callback));
  }
  void Tone3000Details(Stompforge&, std::string toneId, Tone3000Callback callback) override {
    Record({{"op", "details"}, {"tone", toneId}}, std::move(callback));
  }
  void Tone3000Download(Stompforge&, std::string toneId, std::string architecture,
                        std::string modelId, Tone3000Callback callback, Tone3000Progress onProgress,
                        std::string jobId) override {
    Record({{"op", "download"},
            {"tone", toneId},
            {"architecture", architecture},
            {"model", modelId},
            {"job", jobId}},
           std::move(callback));
    progress.push_back(std::move(onProgress));
  }
  void Tone3000CancelDownload(Stompforge&, const std::string& jobId) override {
    calls.push_back({{"op", "cancelDownload"}, {"job", jobId}});
  }

  bool HasAudioHost(Stompforge&) override { return hasHost; }
  plugin::PluginAPPHost::AudioSettingsState GetAudioSettingsState(Stompforge&) override {
    calls.push_back({{"op", "getAudio"}});
    return audio;
  }
  bool ApplyAudioSettingsState(Stompforge&, const plugin::PluginAPPHost::AppState& requested,
                               std::string& error) override {
    applied.push_back(requested);
    if (verdict && !verdict(requested, error)) return false;
    audio.settings = requested;
    return true;
  }

 private:
  void Record(nlohmann::json call, Tone3000Callback callback) {
    calls.push_back(std::move(call));
    callbacks.push_back(std::move(callback));
  }
};

// Runs `work` on a thread of its own and waits for it, as a service worker would call back.
inline void OnOwnThread(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

// The answers queued for the idle poll so far, taken out.
inline std::vector<Stompforge::PendingWebResult> TakeQueued(Stompforge& engine) {
  const std::lock_guard<std::mutex> lock(engine.webResultMutex);
  return std::exchange(engine.pendingWebResults, {});
}

}  // namespace webtest
