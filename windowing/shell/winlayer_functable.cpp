/*
 * Looks functions up by name in a caller's array, which both public methods sort through SortOnce
 * before they read it.
 */
#include "windowing/shell/winlayer_functable.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by the sort and the bisection, which must agree on the order.
bool NameBefore(const WinLayerNamedFunc& a, const char* name) {
  return std::strcmp(a.name, name) < 0;
}

}  // namespace

void WinLayerFuncTable::SortOnce() {
  std::call_once(sorted_, [this] {
    std::sort(records_.begin(), records_.end(),
              [](const WinLayerNamedFunc& a, const WinLayerNamedFunc& b) {
                return NameBefore(a, b.name);
              });
  });
}

void* WinLayerFuncTable::Find(const char* name) {
  if (!name) return nullptr;
  SortOnce();
  auto it = std::lower_bound(records_.begin(), records_.end(), name, NameBefore);
  // lower_bound gives the first name not before the wanted one, which may be a different name.
  if (it == records_.end() || std::strcmp(it->name, name) != 0) return nullptr;
  return it->function;
}

std::span<const WinLayerNamedFunc> WinLayerFuncTable::Records() {
  SortOnce();
  return records_;
}
