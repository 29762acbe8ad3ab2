// Timers set and killed from another thread before the posted-message queue exists. A program
// of its own: in any other test program the queue was started by an earlier test.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_platform.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Records the thread of every timer call; the main loop is the test's own thread.
class ThreadCheckingPlatform : public WinLayerPlatform {
 public:
  uintptr_t StartTimer(UINT ms, uint64_t serial) override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.push_back(std::this_thread::get_id());
    started.push_back({ms, serial});
    return started.size();
  }
  void StopTimer(uintptr_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.push_back(std::this_thread::get_id());
  }
  void TitleChanged(WinLayerWindow&) override {}
  int FocusKind(WinLayerWindow&) override { return 0; }

  std::vector<std::thread::id> threads;
  std::vector<std::pair<UINT, uint64_t>> started;

 private:
  std::mutex mutex_;
};

std::vector<std::pair<UINT, WPARAM>> g_seen;

LRESULT Proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  g_seen.push_back({msg, wp});
  return 0;
}

void Windowless(HWND, UINT, UINT_PTR, DWORD) {}

TEST(TimersBeforeTheQueue, CallsFromAnotherThreadWaitForTheMainThread) {
  ThreadCheckingPlatform platform;
  WINLAYER_SetPlatform(&platform);
  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = WinLayerDialogDefaultWindowProc;
  w->dlgProc = Proc;
  w->isTopLevel = true;
  const HWND h = WINLAYER_Windows().Add(w);

  UINT_PTR set = 0;
  UINT_PTR windowless = 1;
  BOOL killed = FALSE;
  std::thread worker([&] {
    set = SetTimer(h, 7, 25, nullptr);
    killed = KillTimer(h, 8);
    // Its id would be chosen on the main thread, out of this caller's reach.
    windowless = SetTimer(nullptr, 0, 25, Windowless);
  });
  worker.join();
  EXPECT_EQ(set, 7u);
  EXPECT_TRUE(killed);
  EXPECT_EQ(windowless, 0u);
  EXPECT_TRUE(platform.threads.empty());  // nothing ran on the worker

  // Once the main thread starts the queue, its first delivery starts the timer there.
  WINLAYER_Internal_PostMessage_Init();
  WINLAYER_MessageQueue_Flush();
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].first, 25u);
  for (const std::thread::id& thread : platform.threads)
    EXPECT_EQ(thread, std::this_thread::get_id());
  WINLAYER_Internal_FireTimer(platform.started[0].second);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], std::make_pair(static_cast<UINT>(WM_TIMER), static_cast<WPARAM>(7)));

  SendMessage(h, WM_DESTROY, 0, 0);
  WINLAYER_SetPlatform(nullptr);
}

}  // namespace
