/*
 * Carries work from other threads to the main thread through one mutex-guarded queue.
 * DispatchBrowserAction wraps an action so that it answers through a shared state, queues it and
 * polls that state. The wake, if set, is called on each queued action, and
 * ProcessPendingBrowserActions drains the queue on the main thread.
 */
#include "services/BrowserActions.h"

#include "services/PlatformDialogs.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex gBrowserActionMutex;
std::vector<std::function<void()>> gBrowserActions;
std::function<void()> gBrowserActionWake;

// Static initialisation runs on the thread that starts the program, before main.
const std::thread::id gMainThread = std::this_thread::get_id();

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == gMainThread;
}

// The mutex is held through the wake and is not recursive, so a wake must not queue an action or
// replace itself.
void QueueBrowserAction(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(gBrowserActionMutex);
  gBrowserActions.push_back(std::move(action));
  // Under the lock, so that a wake being cleared is not called after.
  if (gBrowserActionWake) gBrowserActionWake();
}

void SetBrowserActionWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(gBrowserActionMutex);
  gBrowserActionWake = std::move(wake);
}

void RunQueuedBrowserActions() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::mutex> lock(gBrowserActionMutex);
    // Swapped out so that actions run unlocked: one that queues another does not deadlock, and the
    // new one waits for the next run.
    actions.swap(gBrowserActions);
  }
  for (std::function<void()>& action : actions) action();
}

bool DispatchBrowserAction(std::function<void(BrowserDispatchState&)> action,
                           const std::atomic<bool>* cancel) {
  // Shared ownership, because an abandoned action can still sit in the queue after the caller has
  // returned.
  auto state = std::make_shared<BrowserDispatchState>();
  auto run = [state, action = std::move(action)] {
    if (!state->abandoned.load()) action(*state);
    state->done.store(true);
  };
  if (IsMainThread()) {
    run();
    return state->opened.load();
  }
  QueueBrowserAction(std::move(run));
  for (;;) {
    if (state->done.load()) return state->opened.load();
    if (cancel != nullptr && cancel->load()) {
      state->abandoned.store(true);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PlatformDialogs::ProcessPendingBrowserActions() {
  if (IsMainThread()) RunQueuedBrowserActions();
}
