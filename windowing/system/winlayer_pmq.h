#pragma once
// The posted-message queue: messages and timer operations from any thread, delivered in order
// on the main thread once per tick. Platform-free; every member may be called from any thread.

#include <cstddef>
#include <functional>
#include <mutex>

#include "windowing/system/winlayer_types.h"

struct WinLayerPostedItem {
  HWND hwnd = nullptr;
  UINT message = 0;   // for a timer operation: the interval in ms, kRemoveTimer for removal
  WPARAM wParam = 0;  // for a timer operation: the timer id
  LPARAM lParam = 0;  // for a timer operation: the callback
  bool isTimerOp = false;
};

class WinLayerPostedQueue {
 public:
  static constexpr int kMessageLimit = 1024;
  static constexpr UINT kRemoveTimer = 0xFFFFFFFFu;

  WinLayerPostedQueue() = default;
  ~WinLayerPostedQueue();
  WinLayerPostedQueue(const WinLayerPostedQueue&) = delete;
  WinLayerPostedQueue& operator=(const WinLayerPostedQueue&) = delete;

  // False for a null window, or when kMessageLimit records are queued and none is free.
  bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Queues SetTimer (interval below kRemoveTimer) or KillTimer; a queued operation for the same
  // window and id is overwritten in place, so set-then-kill before a tick leaves no timer.
  // A null window is kept: it addresses a callback timer, which may be killed from any thread.
  void QueueTimerOp(HWND hwnd, UINT_PTR id, UINT interval, TIMERPROC callback);

  // Drops the queued records of one window, or all with a null window.
  void Clear(HWND hwnd);

  // Delivers at most the records queued when the tick began, oldest first, with the lock
  // released during each delivery (so deliveries may post; those wait for the next tick).
  // Returns how many were delivered.
  size_t Flush(const std::function<void(const WinLayerPostedItem&)>& deliver);

  int Size() const;

 private:
  struct Node {
    WinLayerPostedItem item;
    Node* next = nullptr;
  };
  Node* TakeFreeNodeLocked();  // null when the free list is empty

  mutable std::mutex mutex_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* free_ = nullptr;  // spent records are reused forever, so posting stops allocating
  int size_ = 0;
};
