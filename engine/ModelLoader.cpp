// The model loader thread: waits until the reload counter stands still, chooses the capture
// under the repository lock and loads, clears or keeps it through the capture wrapper.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/Stompforge.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kQuietWindow = std::chrono::milliseconds(70);
constexpr float kSizeTolerance = 0.0001f;

}  // namespace

void Stompforge::StopLoader() noexcept {
  {
    // Set under the mutex so a loader between its check and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(loaderMutex);
    stopLoader.store(true);
  }
  loaderWakeup.notify_one();
  if (loaderThread.joinable()) loaderThread.join();
}

void Stompforge::LoaderMain() {
  uint64_t lastHandledRequest = 0;
  // The width the playing capture was built with. It moves only when a load with the new
  // width succeeds, so a failed or overtaken load leaves the size change pending.
  float appliedModelSize = namEngine.slimSize.load();
  // The width last given to the wrapper and saved in the settings.
  float storedModelSize = appliedModelSize;

  for (;;) {
    uint64_t seen = 0;
    {
      std::unique_lock<std::mutex> lock(loaderMutex);
      engineClock->WaitUntil(lock, loaderWakeup, engineClock->Now() + kPollInterval, stopLoader);
      if (stopLoader.load()) return;
      seen = reloadRequests.load();
      if (seen == lastHandledRequest) continue;
      // The counter is checked at every poll, and each change restarts the quiet window:
      // the load starts 70 to 75 ms after the last request.
      EngineClock::TimePoint windowEnd = engineClock->Now() + kQuietWindow;
      for (;;) {
        const EngineClock::TimePoint deadline =
            std::min(windowEnd, engineClock->Now() + kPollInterval);
        engineClock->WaitUntil(lock, loaderWakeup, deadline, stopLoader);
        if (stopLoader.load()) return;
        const uint64_t now = reloadRequests.load();
        if (now != seen) {
          seen = now;
          windowEnd = engineClock->Now() + kQuietWindow;
        } else if (engineClock->Now() >= windowEnd) {
          break;
        }
      }
    }

    const auto current = [&] { return !stopLoader.load() && reloadRequests.load() == seen; };
    std::filesystem::path chosen;
    try {
      const float size = std::clamp(modelSize.load(), 0.0f, 1.0f);
      if (std::fabs(size - storedModelSize) > kSizeTolerance) {
        namEngine.slimSize.store(size);
        storedModelSize = size;
        // Saved even when the load below fails: the next start uses it.
        (void)PedalRepository::SaveModelSize(size);
      }
      const bool sizeChanged = std::fabs(size - appliedModelSize) > kSizeTolerance;

      std::string noModel;
      {
        std::lock_guard<std::mutex> lock(repositoryLock);
        const int32_t active = activePedalIndex.load();
        chosen = repository.FindModel(active, SnapshotParameters());
        if (chosen.empty()) noModel = repository.NoModelReason(active);
      }

      if (current()) {
        if (chosen.empty()) {
          namEngine.Clear();
          // A pedal that plays nothing says why; no pedal at all needs no reason.
          if (!noModel.empty()) namEngine.NoteLoadFailure({}, noModel);
        } else {
          bool alreadyLoaded = false;
          if (!sizeChanged) {
            std::lock_guard<std::mutex> lock(namEngine.statusMutex);
            alreadyLoaded = std::filesystem::path(namEngine.loadedPath) == chosen;
          }
          // A new width takes effect only through a fresh load, also of the same file.
          if (alreadyLoaded)
            namEngine.ForgetLoadFailure();
          else if (namEngine.Load(chosen, current))
            appliedModelSize = size;
        }
        // Every request served to its end tells the page, also a kept or failed choice: the
        // page's "Loading..." must not stay.
        if (current()) NoteModelStatusChanged();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Stompforge engine: capture choice failed: %s\n", e.what());
      namEngine.NoteLoadFailure(chosen, e.what());
      if (current()) NoteModelStatusChanged();
    } catch (...) {
      std::fprintf(stderr, "Stompforge engine: capture choice failed\n");
      namEngine.NoteLoadFailure(chosen, "an unexpected failure");
      if (current()) NoteModelStatusChanged();
    }
    lastHandledRequest = seen;
  }
}

void Stompforge::NoteModelStatusChanged() {
  modelStatusChanged.store(true);
  WakeTimer();
}
