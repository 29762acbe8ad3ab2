// The framework timer on a plain GLib main loop (no toolkit, no display).

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/PluginAPIBase.h"
#include "framework/Timer.h"
#include "tests/framework/TestPlugin.h"
#include "tests/support/MainLoop.h"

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

TEST(Timer, aWakeFromAnotherThreadBringsTheNextTickAtOnce) {
  MainLoop loop;
  int nTicks = 0;
  auto timer = plugin::Timer::Create(
      [&](plugin::Timer&) {
        ++nTicks;
        loop.Quit();
      },
      600000);
  std::thread waker([&] { timer->Wake(); });
  waker.join();
  loop.Run();
  EXPECT_FALSE(loop.HasTimedOut());
  EXPECT_EQ(nTicks, 1);
}

// Only lower bounds on the gaps: a loaded machine makes ticks later, never earlier.
TEST(Timer, aNewIntervalCountsFromItsCallAndSpacesTheLaterTicks) {
  MainLoop loop;
  std::vector<gint64> at;
  auto timer = plugin::Timer::Create(
      [&](plugin::Timer& self) {
        at.push_back(g_get_monotonic_time());
        if (at.size() == 1) self.SetInterval(300);
        if (at.size() == 3) loop.Quit();
      },
      600000);
  timer->SetInterval(1);  // the next tick nearer
  loop.Run();
  EXPECT_FALSE(loop.HasTimedOut());
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], 295'000);
  EXPECT_GE(at[2] - at[1], 295'000);
}

// The framework's tick while its idle work finds nothing but readings may move: after a few
// quiet ticks it wakes the main thread only a few times a second, and it is fast again once work
// turns up.
TEST(Timer, theFrameworkTickSlowsWhileIdleFindsNoWorkAndSpeedsUpWithWork) {
  using Base = plugin::PluginAPIBase;
  MainLoop loop;
  stompforge_test::TestPlugin plugin;
  plugin.needsIdleTicks = true;
  constexpr size_t kQuiet = Base::kQuietTicksBeforeIdle;
  constexpr size_t kSlow = 3;
  constexpr size_t kBusy = 12;
  // Each gap is taken inside the callback, a little after the tick was armed.
  constexpr uint32_t kSlack = 5;
  std::vector<gint64> at;
  plugin.onIdle = [&] {
    at.push_back(g_get_monotonic_time());
    if (at.size() == kQuiet + kSlow) plugin.idleFindsWork = true;
    if (at.size() == kQuiet + kSlow + kBusy) loop.Quit();
  };
  plugin.CreateTimer();
  loop.Run(20000);
  EXPECT_FALSE(loop.HasTimedOut());
  ASSERT_EQ(at.size(), kQuiet + kSlow + kBusy);
  for (size_t i = kQuiet; i < kQuiet + kSlow; i++)
    EXPECT_GE(at[i] - at[i - 1], gint64{Base::kIdleTimerIntervalMs - kSlack} * 1000) << i;
  // Busy again: ticks come at the busy interval (the shortest gap, as load only adds).
  gint64 shortest = G_MAXINT64;
  for (size_t i = kQuiet + kSlow + 1; i < at.size(); i++)
    shortest = std::min(shortest, at[i] - at[i - 1]);
  EXPECT_GE(shortest, gint64{Base::kTimerIntervalMs - kSlack} * 1000);
  EXPECT_LT(shortest, gint64{Base::kIdleTimerIntervalMs} * 1000);
}

// A callback that rests its timer after a Wake came in during its tick (as from another thread
// that queued work meanwhile) still gets that tick; a rest without one lasts.
TEST(Timer, aRestKeepsAWakeThatCameDuringTheTickAndOtherwiseLasts) {
  MainLoop loop;
  int nTicks = 0;
  auto timer = plugin::Timer::Create(
      [&](plugin::Timer& self) {
        if (++nTicks == 1) self.Wake();
        self.Suspend();
      },
      5);
  loop.Run(1000);
  EXPECT_TRUE(loop.HasTimedOut());
  EXPECT_EQ(nTicks, 2);
  timer->SetInterval(5);
  loop.Run(500);
  EXPECT_EQ(nTicks, 3) << "SetInterval after a rest brings the ticks back";
}

// With no readings that may move, the idle tick does not wake the main thread at all: after its
// few quiet ticks it rests, a WakeTimer from another thread brings a tick at once, and after
// that tick's work it rests again.
TEST(Timer, theFrameworkTickRestsWhenNothingCanMoveUntilWorkIsAnnounced) {
  using testsupport::DispatchesWithin;
  using Base = plugin::PluginAPIBase;
  stompforge_test::TestPlugin plugin;
  int ticks = 0;
  plugin.onIdle = [&] {
    // The tick after the woken one finds nothing again.
    if (++ticks == Base::kQuietTicksBeforeIdle + 2) plugin.idleFindsWork = false;
  };
  plugin.CreateTimer();
  // The quiet ticks come at the busy interval, well within a second on a loaded machine too.
  DispatchesWithin(2000);
  EXPECT_EQ(ticks, Base::kQuietTicksBeforeIdle);
  // Resting: the bound is the only dispatch; a slow idle tick would add four a second.
  EXPECT_EQ(DispatchesWithin(1000), 1);
  EXPECT_EQ(ticks, Base::kQuietTicksBeforeIdle);

  plugin.idleFindsWork = true;
  std::thread([&plugin] { plugin.WakeTimer(); }).join();
  DispatchesWithin(2000);
  EXPECT_EQ(ticks, 2 * Base::kQuietTicksBeforeIdle + 1) << "a woken tick, its work, then rest";
  EXPECT_EQ(DispatchesWithin(1000), 1);
}

}  // namespace
