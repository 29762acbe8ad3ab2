/*
 * Checks threads, events, process handles and the waits on them with real threads and short
 * timeouts. Where order matters, a thread is held at a gate event until the test has looked at it
 * or changed it, and SetEvent then lets it go on. Sleeps are used where a thread should already be
 * blocked in a wait, a state the test can't observe. The closing tests hand closed, foreign and
 * wrong-kind handles to the calls, which must answer with their failure values.
 */
#include "windowing/system/winlayer_kernel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- threads -------------------------------------------------------------------------------

DWORD WaitForGate(void* gate) {
  WaitForSingleObject(static_cast<HANDLE>(gate), INFINITE);
  return 7;
}

TEST(KernelThreads, ThreadHandleIsSignalledOnceTheFunctionReturned) {
  // Manual reset, so the gate stays open once it is set, even if the thread reaches it later.
  HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, gate, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(gate));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(CloseHandle(thread)) << "the thread's own reference went when it ended";
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(gate));
}

// Lives on the test's stack while the thread uses it, so the test waits for done before it
// returns.
struct Handoff {
  HANDLE gate = nullptr;
  HANDLE done = nullptr;
  std::atomic<DWORD> id{0};
};

DWORD RecordIdAfterGate(void* p) {
  auto* h = static_cast<Handoff*>(p);
  WaitForSingleObject(h->gate, INFINITE);
  h->id = GetCurrentThreadId();
  SetEvent(h->done);
  return 0;
}

TEST(KernelThreads, ThreadRunsOnAfterItsCreatorClosedTheHandleAndReportsItsId) {
  Handoff h;
  h.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  h.done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, RecordIdAfterGate, &h, 0, &id);
  ASSERT_NE(thread, nullptr);
  // The gate is still shut, so the thread is certain to be unfinished when its handle is closed.
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(h.gate);
  ASSERT_EQ(WaitForSingleObject(h.done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(h.id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(h.gate);
  CloseHandle(h.done);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

DWORD SignalEvent(void* event) {
  SetEvent(static_cast<HANDLE>(event));
  return 0;
}

TEST(KernelThreads, DetachedThreadRunsItsFunctionWithoutAHandle) {
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 12345;
  EXPECT_TRUE(CreateThreadNS(nullptr, 0, SignalEvent, done, 0, &id));
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(id, 12345u) << "no id is written";
  EXPECT_FALSE(CreateThreadNS(nullptr, 0, nullptr, nullptr, 0, nullptr));
  CloseHandle(done);
}

// The -1 values mark fields that the thread has not filled in yet.
struct PriorityProbe {
  HANDLE gate = nullptr;
  int policy = -1;
  int priority = -1;
};

DWORD ReadOwnPriority(void* p) {
  auto* probe = static_cast<PriorityProbe*>(p);
  WaitForSingleObject(probe->gate, INFINITE);
  sched_param param{};
  pthread_getschedparam(pthread_self(), &probe->policy, &param);
  probe->priority = param.sched_priority;
  return 0;
}

// Linux grants real-time scheduling to root or within RLIMIT_RTPRIO. A limit above 0 may still be
// lower than the priority asked for, so the test demands failure without the right but doesn't
// demand success with it.
bool MayUseRealTime() {
  rlimit limit{};
  return geteuid() == 0 || (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0);
}

TEST(KernelThreads, PriorityAboveFourteenAsksForRealTimeAndFailsWithoutTheRight) {
  struct Case {
    int priority;
    int policyWhenApplied;
    int schedulerPriorityWhenApplied;
  };
  for (const Case& c :
       {Case{0, SCHED_OTHER, 0}, Case{-5, SCHED_OTHER, 0}, Case{15, SCHED_FIFO, 46}}) {
    PriorityProbe probe;
    probe.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ReadOwnPriority, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Done while the thread waits at its gate, so that it reads its scheduling after the change
    // was made or refused.
    const BOOL applied = SetThreadPriority(thread, c.priority);
    SetEvent(probe.gate);
    // The thread has finished once this returns, so probe can be read without a lock.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    if (c.policyWhenApplied == SCHED_OTHER) {
      EXPECT_TRUE(applied) << c.priority;
    } else if (!MayUseRealTime()) {
      EXPECT_FALSE(applied);
    }
    if (applied) {
      EXPECT_EQ(probe.policy, c.policyWhenApplied) << c.priority;
      EXPECT_EQ(probe.priority, c.schedulerPriorityWhenApplied) << c.priority;
    } else {
      EXPECT_EQ(probe.policy, SCHED_OTHER) << "a refused change leaves the thread alone";
    }
    EXPECT_FALSE(SetThreadPriority(thread, 0)) << "the thread has finished";
    CloseHandle(thread);
    EXPECT_FALSE(SetThreadPriority(thread, 0));
    CloseHandle(probe.gate);
  }
}

// ---- events --------------------------------------------------------------------------------

// Two threads wait (each at most 500 ms) on an event signalled once: the number released.
int ReleasedBySingleSignal(HANDLE event) {
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, 500) == WAIT_OBJECT_0) ++released;
    });
  }
  // Gives both threads time to block, so that the signal wakes waiters instead of being found
  // already set.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SetEvent(event);
  // With auto reset one waiter takes the signal and the other waits out its 500 ms, which makes
  // the count 1.
  for (auto& t : waiters) t.join();
  return released;
}

TEST(KernelEvents, AutoResetWakesOneOfTwoWaitersAndManualResetWakesBoth) {
  struct Case {
    bool isSocket;
    BOOL manualReset;
    int released;
    // What a poll finds once both waiters are done: the auto-reset signal was used up by the one
    // it released, the manual one still stands.
    DWORD afterwards;
  };
  for (const Case& c : {Case{false, FALSE, 1, WAIT_TIMEOUT}, Case{false, TRUE, 2, WAIT_OBJECT_0},
                        Case{true, FALSE, 1, WAIT_TIMEOUT}, Case{true, TRUE, 2, WAIT_OBJECT_0}}) {
    SCOPED_TRACE(testing::Message() << "socket " << c.isSocket << " manual " << c.manualReset);
    HANDLE event = c.isSocket ? CreateEventAsSocket(nullptr, c.manualReset, FALSE, nullptr)
                              : CreateEvent(nullptr, c.manualReset, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(ReleasedBySingleSignal(event), c.released);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.afterwards);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST(KernelEvents, InitialStateAndResetHoldForBothKinds) {
  for (const bool isSocket : {false, true}) {
    for (const BOOL manual : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << "socket " << isSocket << " manual " << manual);
      HANDLE event = isSocket ? CreateEventAsSocket(nullptr, manual, TRUE, nullptr)
                              : CreateEvent(nullptr, manual, TRUE, nullptr);
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
      // The wait before this one consumed the initial signal of an auto-reset event.
      EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
      SetEvent(event);
      ResetEvent(event);
      const auto start = Clock::now();
      EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
      // Only ending early is an error; a busy machine may well take longer.
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
      CloseHandle(event);
    }
  }
}

TEST(KernelEvents, SettingAndResettingFromManyThreadsKeepsTheEventConsistent) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([event, i] {
      for (int n = 0; n < 2000; ++n) {
        // Thread 0 sets, thread 1 resets, and threads 2 and 3 take the signal. How they interleave
        // is open, so nothing is checked until they are joined.
        if (i == 0) SetEvent(event);
        if (i == 1) ResetEvent(event);
        if (i >= 2) WaitForSingleObject(event, 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Whatever state the threads left, one more signal must allow exactly one successful wait.
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// ---- socket events -------------------------------------------------------------------------

TEST(KernelSocketEvents, SettingTwiceLeavesOneWakeUpPending) {
  HANDLE event = CreateEventAsSocket(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(KernelSocketEvents, WaitForAnyAnswersTheFirstReadyInArgumentOrder) {
  HANDLE a = CreateEventAsSocket(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventAsSocket(nullptr, FALSE, FALSE, nullptr);
  HANDLE plain = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventAsSocket(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // The first three entries are passed over without failing the call: plain is signalled but no
  // socket event, the others are null and closed. Results index the whole array, so a is 3 and b
  // is 4.
  HANDLE handles[] = {plain, nullptr, closed, a, b};

  EXPECT_EQ(WaitForAnySocketObject(5, handles, 0), WAIT_TIMEOUT);
  SetEvent(b);
  SetEvent(a);
  EXPECT_EQ(WaitForAnySocketObject(5, handles, 0), 3u) << "both ready: the lower index";
  // The call before used up a, an auto-reset event, which leaves b as the one that is ready.
  EXPECT_EQ(WaitForAnySocketObject(5, handles, 0), 4u);
  EXPECT_EQ(WaitForAnySocketObject(5, handles, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForAnySocketObject(3, handles, 0), WAIT_TIMEOUT) << "no socket event watched";
  EXPECT_EQ(WaitForAnySocketObject(0, handles, 0), WAIT_TIMEOUT);

  std::atomic<DWORD> woken{WAIT_FAILED};
  std::thread waiter([&] { woken = WaitForAnySocketObject(5, handles, INFINITE); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetEvent(b);
  waiter.join();
  EXPECT_EQ(woken.load(), 4u);
  for (HANDLE h : {a, b, plain}) CloseHandle(h);
}

TEST(KernelSocketEvents, TimedWaitEndsAtItsDeadlineWhileOthersTakeEveryWakeUp) {
  HANDLE event = CreateEventAsSocket(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  // Each wake-up is taken again at once, so the waiter keeps waking to find nothing.
  std::thread churn([&] {
    while (!stop) {
      SetEvent(event);
      ResetEvent(event);
    }
  });
  const auto start = Clock::now();
  const DWORD result = WaitForSingleObject(event, 100);
  const auto took = Clock::now() - start;
  stop = true;
  churn.join();
  // The waiter may win one of the signals, so both results are right. What counts is the time: a
  // wait that began its 100 ms anew at each wake-up might not end.
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_OBJECT_0);
  EXPECT_LT(took, std::chrono::seconds(2));
  CloseHandle(event);
}

// ---- closed and foreign handles ------------------------------------------------------------

DWORD ReturnAtOnce(void*) {
  return 0;
}

TEST(KernelHandles, ClosedAndForeignHandlesAreRefusedByEveryCall) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE socketEvent = CreateEventAsSocket(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
  HANDLE process = WINLAYER_CreateProcessIO("/bin/true", 0, nullptr, true);
  ASSERT_NE(process, nullptr);
  // Both have ended before their handles are closed, so no thread or process is still running when
  // the refusals are checked.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  for (HANDLE h : {event, socketEvent, thread, process}) ASSERT_TRUE(CloseHandle(h));

  int local = 0;
  char buffer[4] = {};
  // Besides the closed handles there are addresses that were never handles. Reading memory through
  // some of them could crash, so a call has to recognise a handle before it uses what it points
  // to.
  const HANDLE refused[] = {nullptr,     event,
                            socketEvent, thread,
                            process,     reinterpret_cast<HANDLE>(0x10000),
                            &local,      reinterpret_cast<HANDLE>(~uintptr_t{0})};
  for (HANDLE h : refused) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_FALSE(SetThreadPriority(h, 0));
    EXPECT_EQ(WINLAYER_ReadWriteProcessIO(h, 0, buffer, 4), 0);
    EXPECT_EQ(WINLAYER_GetProcessExitCode(h), -1);
    EXPECT_EQ(WINLAYER_TerminateProcess(h), -1);
    EXPECT_FALSE(CloseHandle(h));
  }
}

TEST(KernelHandles, HandlesOfAnotherKindAreRefused) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE process = WINLAYER_CreateProcess("/bin/true", 0, nullptr);
  EXPECT_FALSE(SetEvent(process));
  EXPECT_FALSE(ResetEvent(process));
  EXPECT_FALSE(SetThreadPriority(event, 0));
  EXPECT_EQ(WINLAYER_GetProcessExitCode(event), -1);
  EXPECT_EQ(WINLAYER_TerminateProcess(event), -1);
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(event, 1, nullptr, 0), 0);
  // The refused calls left the process alone, and the wait ends when /bin/true exits by itself.
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  CloseHandle(event);
  CloseHandle(process);
}

TEST(KernelHandles, ClosingAnEventWhileAnotherThreadWaitsOnItFreesNothingUnderIt) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, 100); });
  // Lets the waiter block first, so that the handle is closed in the middle of its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  // Closing need not wake the waiter: it may run into its timeout or report failure, but it has to
  // return.
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED);
}

}  // namespace
