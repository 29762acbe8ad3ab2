#pragma once
// Recursive mutex with a scoped lock: the holding thread may lock it again and must unlock
// it as often.

#include <mutex>

class UtilMutex {
 public:
  UtilMutex() = default;
  UtilMutex(const UtilMutex&) = delete;
  UtilMutex& operator=(const UtilMutex&) = delete;

  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }

 private:
  std::recursive_mutex mMutex;
};

// Locks the mutex (when not null) for the lifetime of the lock.
class UtilMutexLock {
 public:
  explicit UtilMutexLock(UtilMutex* mutex) : mMutex(mutex) {
    if (mMutex) mMutex->Enter();
  }
  ~UtilMutexLock() {
    if (mMutex) mMutex->Leave();
  }
  UtilMutexLock(const UtilMutexLock&) = delete;
  UtilMutexLock& operator=(const UtilMutexLock&) = delete;

 private:
  UtilMutex* mMutex;
};
