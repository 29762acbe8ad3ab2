// The framework timer on a plain GLib main loop (no toolkit, no display).

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "framework/Timer.h"

namespace {

// Runs the default context's loop until quit or the safety time-out.
class MainLoop {
 public:
  MainLoop() : mLoop(g_main_loop_new(nullptr, FALSE)) {}
  ~MainLoop() { g_main_loop_unref(mLoop); }
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void Run(unsigned timeoutMs = 5000) {
    const guint guard = g_timeout_add(timeoutMs, &MainLoop::TimeOut, this);
    g_main_loop_run(mLoop);
    if (!mHasTimedOut) g_source_remove(guard);
  }
  void Quit() { g_main_loop_quit(mLoop); }
  bool HasTimedOut() const { return mHasTimedOut; }

 private:
  static gboolean TimeOut(gpointer data) {
    auto* self = static_cast<MainLoop*>(data);
    self->mHasTimedOut = true;
    self->Quit();
    return G_SOURCE_REMOVE;
  }

  GMainLoop* mLoop;
  bool mHasTimedOut = false;
};

TEST(Timer, ticksRepeatedlyUntilStoppedAndStopsTwiceSafely) {
  MainLoop loop;
  int nTicks = 0;
  auto timer = plugin::Timer::Create(
      [&](plugin::Timer& self) {
        if (++nTicks == 3) {
          self.Stop();
          self.Stop();
          loop.Quit();
        }
      },
      5);
  loop.Run();
  EXPECT_FALSE(loop.HasTimedOut());
  EXPECT_EQ(nTicks, 3);

  // A stopped timer is not called again, and deleting it touches nothing.
  MainLoop settle;
  g_timeout_add(
      40,
      [](gpointer data) -> gboolean {
        static_cast<MainLoop*>(data)->Quit();
        return G_SOURCE_REMOVE;
      },
      &settle);
  settle.Run();
  EXPECT_EQ(nTicks, 3);
  timer->Stop();
  timer.reset();
}

TEST(Timer, aCallbackMayDeleteItsTimerAndExceptionsStayInside) {
  MainLoop loop;
  std::unique_ptr<plugin::Timer> timer;
  int nTicks = 0;
  timer = plugin::Timer::Create(
      [&](plugin::Timer&) {
        ++nTicks;
        if (nTicks == 1) throw std::runtime_error("a failing idle step");
        timer.reset();
        loop.Quit();
      },
      5);
  loop.Run();
  EXPECT_FALSE(loop.HasTimedOut());
  EXPECT_EQ(nTicks, 2);
  EXPECT_EQ(timer, nullptr);
}

TEST(Timer, aTimerMadeOnAnotherThreadFiresOnTheMainLoopThread) {
  MainLoop loop;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id firedOn;
  std::unique_ptr<plugin::Timer> timer;
  std::thread maker([&] {
    timer = plugin::Timer::Create(
        [&](plugin::Timer& self) {
          firedOn = std::this_thread::get_id();
          self.Stop();
          loop.Quit();
        },
        5);
  });
  maker.join();
  loop.Run();
  EXPECT_FALSE(loop.HasTimedOut());
  EXPECT_EQ(firedOn, mainThread);
}

}  // namespace
