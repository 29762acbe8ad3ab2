/*
 * Supplies the default answers of a control and the table that turns handles into window records.
 * Handles come from a rising counter, and lookups return shared ownership, so a record found
 * before its removal stays valid for its holder. A mutex guards the map and the counter.
 */
#include "windowing/windows/winlayer_window.h"

#include <algorithm>

namespace {

constexpr LONG kVisibleFlag = 0x2000000;

}  // namespace

LRESULT WinLayerControl::OnMessage(WinLayerWindow&, UINT, WPARAM, LPARAM) {
  return 0;
}

bool WinLayerControl::GetText(const WinLayerWindow&, std::string*) const {
  return false;
}

bool WinLayerControl::SetText(WinLayerWindow&, const char*) {
  return false;
}

LONG WinLayerControl::ReadStyle(const WinLayerWindow& self) const {
  return self.style;
}

void WinLayerControl::WriteStyle(WinLayerWindow& self, LONG value) {
  // The visible flag is left out of the stored word: 0x52000000 is kept as 0x50000000.
  self.style = value & ~kVisibleFlag;
}

HWND WinLayerHandleTable::Add(std::shared_ptr<WinLayerWindow> window) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uintptr_t key = next_++;
  HWND h = reinterpret_cast<HWND>(key);
  window->handle = h;
  map_.emplace(key, std::move(window));
  return h;
}

std::shared_ptr<WinLayerWindow> WinLayerHandleTable::Find(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = map_.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == map_.end() ? nullptr : it->second;
}

bool WinLayerHandleTable::Contains(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return map_.count(reinterpret_cast<uintptr_t>(hwnd)) != 0;
}

void WinLayerHandleTable::Remove(HWND hwnd) {
  // Locals are destroyed in reverse order, so the mutex is free before the record can die. A
  // destructor that came back to the table would otherwise deadlock.
  std::shared_ptr<WinLayerWindow> doomed;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = map_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == map_.end()) return;
  doomed = std::move(it->second);
  map_.erase(it);
}

std::vector<std::shared_ptr<WinLayerWindow>> WinLayerHandleTable::All() const {
  std::vector<std::pair<uintptr_t, std::shared_ptr<WinLayerWindow>>> items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.assign(map_.begin(), map_.end());
  }
  // The map has no order of its own; keys only rise, so sorting by key gives creation order. It
  // works on copies, outside the lock.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::shared_ptr<WinLayerWindow>> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::move(it.second));
  return out;
}

WinLayerHandleTable& WINLAYER_Windows() {
  static WinLayerHandleTable* table = new WinLayerHandleTable;
  return *table;
}
