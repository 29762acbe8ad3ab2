#include "framework/UtilMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(UtilMutex, TheHoldingThreadCanLockItAgain) {
  UtilMutex mutex;
  UtilMutexLock outer(&mutex);
  UtilMutexLock inner(&mutex);  // would deadlock on a plain mutex
  SUCCEED();
}

TEST(UtilMutex, OtherThreadsWaitUntilEveryLockIsReleased) {
  UtilMutex mutex;
  int counter = 0;
  std::thread other;
  {
    UtilMutexLock outer(&mutex);
    {
      UtilMutexLock inner(&mutex);
      other = std::thread([&] {
        UtilMutexLock lock(&mutex);
        counter += 1;
      });
    }
    counter = 10;  // still held once, so the other thread cannot have run yet
  }
  other.join();
  EXPECT_EQ(counter, 11);
}

TEST(UtilMutex, ALockOfNullDoesNothing) {
  UtilMutexLock lock(nullptr);
  SUCCEED();
}

}  // namespace
