#pragma once
// The table of live kernel handles and the pieces the kernel-object files share. A HANDLE is an
// opaque key into the table, never a pointer and never reused in a run, so a closed or foreign
// handle finds nothing. A call holds the record it found until it returns: closing a handle
// while another thread waits on it frees nothing under that thread. Any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "windowing/system/winlayer_types.h"

enum class WinLayerKernelKind : uint32_t {
  Thread = 0x1000002,
  Event = 0x1000003,
  SocketEvent = 0x1000006,
  Process = 0x1000007,
};

struct WinLayerKernelObject {
  explicit WinLayerKernelObject(WinLayerKernelKind k) : kind(k) {}
  virtual ~WinLayerKernelObject() = default;
  WinLayerKernelObject(const WinLayerKernelObject&) = delete;
  WinLayerKernelObject& operator=(const WinLayerKernelObject&) = delete;

  // WaitForSingleObject on this object.
  virtual DWORD Wait(DWORD ms) = 0;

  const WinLayerKernelKind kind;
};

class WinLayerKernelTable {
 public:
  // Enters the record holding `references` references and gives it a new handle.
  HANDLE Add(std::shared_ptr<WinLayerKernelObject> object, uint32_t references);
  std::shared_ptr<WinLayerKernelObject> Find(HANDLE handle) const;
  // The record when it is of T's kind, else null.
  template <class T>
  std::shared_ptr<T> Find(HANDLE handle) const {
    auto object = Find(handle);
    if (!object || object->kind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
  }
  // Drops one reference; the last removes the record, which is freed once no call holds it.
  // False for a handle that is not in the table.
  bool Release(HANDLE handle);

 private:
  struct Entry {
    std::shared_ptr<WinLayerKernelObject> object;
    uint32_t references;
  };
  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, Entry> map_;
  // Far above the window handles' range, so that a window handle is never taken for one.
  uintptr_t next_ = 0x40000000;
};

// The process's table, never destroyed: threads ending during exit still find it.
WinLayerKernelTable& WINLAYER_KernelObjects();

// The end of a wait on the monotonic clock, fixed when the wait starts so that wake-ups that
// find nothing do not restart it.
class WinLayerDeadline {
 public:
  explicit WinLayerDeadline(DWORD ms);
  bool IsInfinite() const { return isInfinite_; }
  std::chrono::steady_clock::time_point At() const { return at_; }
  bool HasPassed() const;
  // Milliseconds left, rounded up, as poll(2) takes them: -1 without limit.
  int PollMs() const;

 private:
  bool isInfinite_;
  std::chrono::steady_clock::time_point at_;
};
