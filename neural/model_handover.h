#pragma once
// Hands objects prepared on a control thread to the audio thread without a lock, and takes the
// ones the audio thread let go back to the control thread, which frees them: the audio thread
// never allocates or frees here.
//
// Three slots, each owning what it holds: the current object (the audio thread's), the waiting
// one and the retired one. The waiting slot is one machine word: empty, claimed (the audio
// thread is in the middle of a swap) or a pointer. Because the audio thread swaps only while it
// holds the claim, a control thread that finds the slot empty knows that no swap is under way
// and none can start, so the retired slot is settled and may be freed.
//
// Threads: Adopt and HasWaiting on the audio thread; everything else on one control thread at a
// time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace neural {

template <class T>
class ModelHandover {
 public:
  explicit ModelHandover(std::unique_ptr<T> current) : current_(current.release()) {}
  // No thread may use the handover any more.
  ~ModelHandover() {
    const std::uintptr_t waiting = waiting_.load(std::memory_order_acquire);
    if (waiting > kClaimed) delete reinterpret_cast<T*>(waiting);
    delete retired_.load(std::memory_order_acquire);
    delete current_.load(std::memory_order_acquire);
  }
  ModelHandover(const ModelHandover&) = delete;
  ModelHandover& operator=(const ModelHandover&) = delete;

  // audio thread. Takes the waiting object, if any, as the current one (the old one goes to the
  // retired slot) and returns the current object.
  T* Adopt() noexcept {
    std::uintptr_t waiting = waiting_.load(std::memory_order_acquire);
    if (waiting > kClaimed &&
        waiting_.compare_exchange_strong(waiting, kClaimed, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
      // The retired slot is empty here: an object is offered only after Settle emptied it.
      retired_.store(current_.load(std::memory_order_relaxed), std::memory_order_release);
      current_.store(reinterpret_cast<T*>(waiting), std::memory_order_release);
      waiting_.store(kEmpty, std::memory_order_release);
    }
    return current_.load(std::memory_order_relaxed);
  }

  // Control thread. Waits out a swap in progress; when nothing is waiting, frees the retired
  // object. Returns the waiting object, or null. The current and the returned object stay alive
  // until the next Settle, even when the audio thread swaps meanwhile.
  T* Settle() {
    for (;;) {
      const std::uintptr_t waiting = waiting_.load(std::memory_order_acquire);
      if (waiting == kClaimed) {
        std::this_thread::yield();  // a swap is a few stores; the audio thread never waits
        continue;
      }
      if (waiting == kEmpty) delete retired_.exchange(nullptr, std::memory_order_acq_rel);
      return reinterpret_cast<T*>(waiting);
    }
  }

  // audio thread. Whether an object waits, without claiming it: the audio thread fades out
  // before it adopts.
  bool HasWaiting() const noexcept { return waiting_.load(std::memory_order_acquire) > kClaimed; }

  // Control thread, after Settle. The object the audio thread runs, or has just let go of.
  T* Current() const { return current_.load(std::memory_order_acquire); }

  // Control thread. Puts `next` (empty: nothing) in the waiting slot in place of `expected`, the
  // object the last Settle returned; that one never played and is freed. Fails, leaving `next`
  // with the caller, when the audio thread adopted `expected` meanwhile: settle and look again.
  bool Replace(T* expected, std::unique_ptr<T>& next) {
    std::uintptr_t was = reinterpret_cast<std::uintptr_t>(expected);
    if (!waiting_.compare_exchange_strong(was, reinterpret_cast<std::uintptr_t>(next.get()),
                                          std::memory_order_acq_rel, std::memory_order_acquire))
      return false;
    next.release();
    delete expected;
    return true;
  }

 private:
  static constexpr std::uintptr_t kEmpty = 0;
  static constexpr std::uintptr_t kClaimed = 1;  // no object lives at address 1
  static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
  static_assert(std::atomic<T*>::is_always_lock_free);

  std::atomic<T*> current_;
  std::atomic<std::uintptr_t> waiting_{kEmpty};
  std::atomic<T*> retired_{nullptr};
};

}  // namespace neural
