#pragma once
// The hand-off from workers to the main thread behind the browser functions of
// PlatformDialogs. Platform-free.

#include <atomic>
#include <functional>

// True on the thread that started the program.
bool IsMainThread();

// Shared by a waiting caller and its main-thread action.
struct BrowserDispatchState {
  std::atomic<bool> done{false};       // the action has run
  std::atomic<bool> abandoned{false};  // the caller stopped waiting: the action does nothing
  std::atomic<bool> opened{false};     // the answer
};

// Runs action at once on the main thread; elsewhere queues it and waits for it, polling every
// 10 ms, until it has run (its answer) or *cancel rises (false). An abandoned action is
// skipped when its turn comes.
bool DispatchBrowserAction(std::function<void(BrowserDispatchState&)> action,
                           const std::atomic<bool>* cancel);

// Moves the queue out and runs it in order; any thread (the caller checks which).
void RunQueuedBrowserActions();
