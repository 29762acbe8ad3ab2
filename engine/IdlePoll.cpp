// The idle poll: the engine's regular work on the UI thread, on each tick of the framework's
// timer (about 30 a second while something moves, a few a second while only the readings of a
// playing stream may, none while nothing can until work is announced). It runs
// the browser panel's queued actions, sends the CPU load and the levels when they change,
// tells the page about knobs changed elsewhere, answers what background threads queued, and
// reports a finished capture request.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/Stompforge.h"
#include "framework/ModalChooserMark.h"
#include "services/PlatformDialogs.h"
#include "web/WebCalls.h"

namespace {

// The CPU reading once a second: each new figure redraws the page, and a figure that moved four
// times a second cost the main thread and the web process more than everything else while the
// meters rest.
constexpr int64_t kCpuWindowNs = 1'000'000'000;
// Levels no faster than the eye follows, about 30 a second; the peaks gather in between.
constexpr int64_t kLevelsIntervalNs = 30'000'000;
// Each update keeps 13 % of the old value: a step in the load shows within about two seconds.
constexpr float kCpuSmoothing = 0.87f;
// Below this a level counts as silence.
constexpr float kSilentPeak = 1e-5f;

int64_t Nanoseconds(EngineClock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Tenths of a percent; a load that is not a number reads as none.
long CpuTenths(float load) {
  if (!(load >= 0.0f)) return 0;
  if (load > 9999.0f) return 99990;
  return std::lround(static_cast<double>(load) * 10.0);
}

// Millionths of full scale, at most 100 times full scale.
long PeakMillionths(float peak) {
  if (!(peak > 0.0f)) return 0;
  return std::lround(std::min(static_cast<double>(peak), 100.0) * 1e6);
}

}  // namespace

bool Stompforge::OnIdle() {
  // A chooser's nested main loop keeps the timer firing; the poll waits until it has closed.
  if (plugin::IsModalChooserOpen()) return false;
  PlatformDialogs::ProcessPendingBrowserActions();
  const bool isPageReady = pageReady.load();
  // The CPU reading keeps its own one-second window, which a few idle ticks fill: it does not
  // keep the timer busy.
  UpdateCpuLoad(isPageReady);
  bool worked = isPageReady && PushLevels();
  worked |= PushHostParameterValues(isPageReady);
  worked |= DrainWebResults();
  // Until the page speaks the flag stays set, so its first pass hears of the capture.
  if (isPageReady && modelStatusChanged.exchange(false)) {
    PushWebPatch(MakeWebPatch());
    worked = true;
  }
  return worked;
}

bool Stompforge::NeedsIdleTicks() {
  if (PluginAPP::NeedsIdleTicks() || plugin::IsModalChooserOpen()) return true;
  return cpuLoadSmoothed != 0.0f || (pageReady.load() && sentCpuTenths != 0);
}

bool Stompforge::OnHostRequestingPreferences() {
  EvaluateJavaScript("window.__StompforgeOpenAudioSettings?.();", [](const char*) {});
  return true;
}

void Stompforge::OnWebContentLoaded() {
  // The page asks for its state itself; the framework's parameter list is of no use to it.
  // A page loaded anew shows no readings: it gets the next ones even when they did not change.
  sentLevels = {-1, -1};
  sentCpuTenths = -1;
}

void Stompforge::UpdateCpuLoad(bool isPageReady) {
  const int64_t now = Nanoseconds(engineClock->Now());
  if (now - lastCpuPushTime < kCpuWindowNs) return;
  lastCpuPushTime = now;
  const uint64_t used = cpuNanosUsed.exchange(0);
  const uint64_t available = cpuNanosAvailable.exchange(0);
  if (available != 0) {
    const double load = static_cast<double>(used) * 100.0 / static_cast<double>(available);
    cpuLoadSmoothed += (static_cast<float>(load) - cpuLoadSmoothed) * kCpuSmoothing;
  } else {
    cpuLoadSmoothed = 0.0f;  // no audio in the window
  }
  const long tenths = CpuTenths(cpuLoadSmoothed);
  if (!isPageReady || tenths == sentCpuTenths) return;
  sentCpuTenths = tenths;
  CallPageFunction("__StompforgeCpu", {tenths});
}

bool Stompforge::PushLevels() {
  const int64_t now = Nanoseconds(engineClock->Now());
  const bool hasSent = sentLevels[0] >= 0;
  if (hasSent && now - lastLevelsPushTime < kLevelsIntervalNs) return true;
  const float in = inputPeak.exchange(0.0f);
  const float out = outputPeak.exchange(0.0f);
  const bool isActive = in > kSilentPeak || out > kSilentPeak;
  // Silence reads as zero, so that it is sent once, brings the meters down, and then nothing
  // more is sent: the page lets go of its peak hold by itself.
  const std::array<long, 2> levels =
      isActive ? std::array<long, 2>{PeakMillionths(in), PeakMillionths(out)}
               : std::array<long, 2>{0, 0};
  if (levels != sentLevels && (isActive || hasSent)) {
    CallPageFunction("__StompforgeLevels", {levels[0], levels[1]});
    sentLevels = levels;
    lastLevelsPushTime = now;
  }
  return isActive;
}

bool Stompforge::PushHostParameterValues(bool isPageReady) {
  if (dirtyParameterMask.exchange(0) == 0 || !isPageReady) return false;
  nlohmann::json values = nlohmann::json::array();
  for (const float value : SnapshotParameters()) values.push_back(static_cast<double>(value));
  PushWebPatch({{"__patch", true}, {"hostParameterValues", std::move(values)}});
  return true;
}

bool Stompforge::DrainWebResults() {
  std::vector<PendingWebResult> records;
  {
    // Callbacks may queue more while these are answered: those wait for the next pass.
    const std::lock_guard<std::mutex> lock(webResultMutex);
    records.swap(pendingWebResults);
  }
  for (PendingWebResult& record : records) {
    std::string failure;
    try {
      AnswerWebResult(record);
      continue;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
    // One bad record must not strand the answers queued behind it.
    std::fprintf(stderr, "Stompforge background result %d failed: %s\n", record.resultId,
                 failure.c_str());
    if (record.resultId > 0) ResolveWebCall(record.resultId, {{"error", webbridge::kGenericError}});
  }
  return !records.empty();
}

void Stompforge::AnswerWebResult(PendingWebResult& record) {
  nlohmann::json& result = record.result;
  if (webbridge::IsPedalWriteEnd(result)) {
    FinishPedalWrite(record);
    return;
  }
  if (result.is_object()) {
    if (const auto job = result.find("tone3000DownloadJobId"); job != result.end()) {
      const std::string jobId = job->get<std::string>();
      if (jobId == currentDownloadJobId) {
        if (record.resultId > 0) currentDownloadJobId.clear();  // the job's final result
      } else if (record.resultId < 1) {
        return;  // progress of a download the page no longer waits for
      } else {
        // Settles the page's call for a download it gave up.
        result = {{"canceled", true}, {"tone3000DownloadJobId", jobId}};
        record.mergeState = false;
      }
    }
  }
  if (record.resultId < 1) {
    PushWebPatch(result);
    return;
  }
  if (result.is_object()) {
    if (const auto folder = result.find("__toneFolder"); folder != result.end()) {
      quickSetupNamFolder = folder->get<std::string>();
      result.erase(folder);
      record.mergeState = true;
    }
  }
  if (!record.mergeState) {
    ResolveWebCall(record.resultId, result);
    return;
  }
  nlohmann::json state = MakeWebState();
  if (result.is_object())
    for (auto& [key, value] : result.items()) state[key] = std::move(value);
  ResolveWebCall(record.resultId, state);
}
