/*
 * Keeps records in a singly linked queue and spent ones on a free list, both under one mutex.
 * Posting takes a spare node or allocates one and appends it at the tail; flushing detaches nodes
 * from the head, delivers them unlocked and returns them to the free list. size_ counts only
 * queued nodes.
 */
#include "windowing/system/winlayer_pmq.h"

namespace {

template <class Node>
void DeleteList(Node* n) {
  while (n) {
    Node* next = n->next;
    delete n;
    n = next;
  }
}

}  // namespace

WinLayerPostedQueue::~WinLayerPostedQueue() {
  DeleteList(head_);
  DeleteList(free_);
}

WinLayerPostedQueue::Node* WinLayerPostedQueue::TakeFreeNodeLocked() {
  Node* n = free_;
  if (n) free_ = n->next;
  return n;
}

bool WinLayerPostedQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Node* n = TakeFreeNodeLocked();
  if (!n) {
    // Nothing has changed yet, so a refused post leaves the queue intact.
    if (size_ >= kMessageLimit) return false;
    n = new Node;
  }
  n->item = WinLayerPostedItem{hwnd, message, wParam, lParam, false};
  n->next = nullptr;
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  ++size_;
  return true;
}

void WinLayerPostedQueue::QueueTimerOp(HWND hwnd, UINT_PTR id, UINT interval, TIMERPROC callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  const LPARAM cb = reinterpret_cast<LPARAM>(callback);
  for (Node* n = head_; n; n = n->next) {
    // The isTimerOp test keeps a message with an equal wParam from being overwritten. The updated
    // operation keeps its old place in the queue.
    if (n->item.isTimerOp && n->item.hwnd == hwnd && n->item.wParam == id) {
      n->item.message = interval;
      n->item.lParam = cb;
      return;
    }
  }
  Node* n = TakeFreeNodeLocked();
  // No limit applies here: with 1024 records queued and none free, Post refuses but a timer
  // operation is still added.
  if (!n) n = new Node;
  n->item = WinLayerPostedItem{hwnd, interval, id, cb, true};
  n->next = nullptr;
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  ++size_;
}

void WinLayerPostedQueue::Clear(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // link addresses the pointer that leads to the current node, so the head and later nodes unlink
  // the same way.
  Node** link = &head_;
  Node* last = nullptr;
  while (Node* n = *link) {
    if (!hwnd || n->item.hwnd == hwnd) {
      *link = n->next;
      n->next = free_;
      free_ = n;
      --size_;
    } else {
      last = n;
      link = &n->next;
    }
  }
  tail_ = last;
}

size_t WinLayerPostedQueue::Flush(const std::function<void(const WinLayerPostedItem&)>& deliver) {
  int budget;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 3 records queued and one posted during delivery, 3 are delivered and one stays.
    budget = size_;
  }
  size_t delivered = 0;
  while (budget-- > 0) {
    Node* n;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      n = head_;
      if (!n) break;
      head_ = n->next;
      if (!head_) tail_ = nullptr;
      --size_;
    }
    // The record goes back to the free list even when the delivery throws.
    struct Recycle {
      WinLayerPostedQueue* q;
      Node* n;
      ~Recycle() {
        std::lock_guard<std::mutex> lock(q->mutex_);
        n->next = q->free_;
        q->free_ = n;
      }
    } recycle{this, n};
    // The node is on neither list now, so a Clear from inside the delivery cannot recycle it. If
    // the delivery throws, later records stay queued.
    deliver(n->item);
    ++delivered;
  }
  return delivered;
}

int WinLayerPostedQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}
