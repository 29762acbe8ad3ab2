/*
 * Maps handles to shared kernel objects and turns millisecond timeouts into monotonic deadlines.
 * Add stores an object with its count of handle references, Find lends it out, and Release erases
 * the entry when the count reaches zero. One mutex guards the map and the key counter.
 */
#include "windowing/system/winlayer_kernel_table.h"

#include <limits>

HANDLE WinLayerKernelTable::Add(std::shared_ptr<WinLayerKernelObject> object, uint32_t references) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uintptr_t key = next_++;
  map_.emplace(key, Entry{std::move(object), references});
  return reinterpret_cast<HANDLE>(key);
}

// The returned pointer keeps the object alive during a wait even if another thread releases the
// last handle reference.
std::shared_ptr<WinLayerKernelObject> WinLayerKernelTable::Find(HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = map_.find(reinterpret_cast<uintptr_t>(handle));
  return it == map_.end() ? nullptr : it->second.object;
}

bool WinLayerKernelTable::Release(HANDLE handle) {
  // Must stay declared before the lock, since locals are destroyed in reverse order.
  std::shared_ptr<WinLayerKernelObject> doomed;  // released after the lock: its end may block
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = map_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == map_.end()) return false;
  if (--it->second.references == 0) {
    doomed = std::move(it->second.object);
    map_.erase(it);
  }
  return true;
}

WinLayerKernelTable& WINLAYER_KernelObjects() {
  // Never deleted, so threads still running at process exit can use it.
  static WinLayerKernelTable* table = new WinLayerKernelTable;
  return *table;
}

// at_ is computed from isInfinite_, so the class must declare isInfinite_ first.
WinLayerDeadline::WinLayerDeadline(DWORD ms)
    : isInfinite_(ms == INFINITE),
      at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(isInfinite_ ? 0 : ms)) {}

bool WinLayerDeadline::HasPassed() const {
  return !isInfinite_ && std::chrono::steady_clock::now() >= at_;
}

int WinLayerDeadline::PollMs() const {
  if (isInfinite_) return -1;
  const auto left = at_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounds up: 0.4 ms left gives 1, where 0 would make a polling caller spin until the deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}
