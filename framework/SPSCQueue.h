#pragma once
// Lock-free ring of fixed-size records between exactly one pushing and one popping thread.
// One slot is always kept free, so a queue of N slots holds at most N - 1 records. The ring
// is sized once, before either thread uses it, and never grows: Push and Pop copy a record,
// take no lock and allocate nothing, so the audio thread may use either side.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "framework/UtilHeapBuf.h"

namespace plugin {

template <class T>
class SPSCQueue {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");

 public:
  SPSCQueue() = default;
  SPSCQueue(const SPSCQueue&) = delete;
  SPSCQueue& operator=(const SPSCQueue&) = delete;

  // Main thread, while neither side runs. Empties the queue. Returns false (and holds nothing)
  // when the storage could not be allocated.
  bool Resize(int nSlots) {
    mRead.store(0, std::memory_order_relaxed);
    mWrite.store(0, std::memory_order_relaxed);
    mSlots.Resize(nSlots > 1 ? nSlots : 0);
    mNSlots = static_cast<size_t>(mSlots.GetSize());
    return nSlots < 2 || mNSlots == static_cast<size_t>(nSlots);
  }

  // Frees the storage; the queue then accepts nothing. Same rules as Resize.
  void Free() { Resize(0); }

  int Capacity() const noexcept { return mNSlots > 0 ? static_cast<int>(mNSlots - 1) : 0; }

  // Producer thread. False (the record is dropped) when the queue is full.
  bool Push(const T& item) noexcept {
    if (mNSlots == 0) return false;
    const size_t w = mWrite.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % mNSlots;
    if (next == mRead.load(std::memory_order_acquire)) return false;
    std::memcpy(static_cast<void*>(mSlots.Get() + w), &item, sizeof(T));
    mWrite.store(next, std::memory_order_release);
    return true;
  }

  // Consumer thread. False when the queue is empty.
  bool Pop(T& item) noexcept {
    if (mNSlots == 0) return false;
    const size_t r = mRead.load(std::memory_order_relaxed);
    if (r == mWrite.load(std::memory_order_acquire)) return false;
    std::memcpy(static_cast<void*>(&item), mSlots.Get() + r, sizeof(T));
    mRead.store((r + 1) % mNSlots, std::memory_order_release);
    return true;
  }

  // Either side; a snapshot that the other side may change at once.
  int ElementsAvailable() const noexcept {
    const size_t w = mWrite.load(std::memory_order_acquire);
    const size_t r = mRead.load(std::memory_order_acquire);
    return static_cast<int>(w >= r ? w - r : w + mNSlots - r);
  }

 private:
  UtilTypedBuf<T> mSlots{4096};
  size_t mNSlots = 0;
  std::atomic<size_t> mWrite{0};
  std::atomic<size_t> mRead{0};
};

}  // namespace plugin
