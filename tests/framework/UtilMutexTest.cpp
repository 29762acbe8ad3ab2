#include "framework/UtilMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

TEST(UtilMutex, TheHoldingThreadCanLockItAgain) {
  // On a thread of its own: were the mutex not recursive, that thread would stay blocked and
  // the test fail instead of hanging. The mutex is then left behind on purpose.
  auto* mutex = new UtilMutex;
  auto done = std::make_shared<std::promise<void>>();
  auto isDone = done->get_future();
  std::thread([mutex, done] {
    {
      UtilMutexLock outer(mutex);
      UtilMutexLock inner(mutex);
    }
    done->set_value();
  }).detach();
  ASSERT_EQ(isDone.wait_for(5s), std::future_status::ready) << "the second lock blocked";
  delete mutex;
}

TEST(UtilMutex, OtherThreadsWaitUntilEveryLockIsReleasedAndANullLockWaitsForNothing) {
  UtilMutex mutex;
  int counter = 0;
  std::atomic<bool> passedNullLock{false};
  std::thread other;
  {
    UtilMutexLock outer(&mutex);
    {
      UtilMutexLock inner(&mutex);
      other = std::thread([&] {
        {
          UtilMutexLock none(nullptr);
          passedNullLock = true;
        }
        UtilMutexLock lock(&mutex);
        counter += 1;
      });
    }
    EXPECT_TRUE(WaitFor([&] { return passedNullLock.load(); }, 5s));
    std::this_thread::sleep_for(20ms);
    counter = 10;  // still held once, so the other thread cannot have counted yet
  }
  other.join();
  EXPECT_EQ(counter, 11);
}

}  // namespace
