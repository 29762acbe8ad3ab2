/*
 * Keeps a tree as a map from key to item plus ordered key lists: roots_ for the top level and each
 * item's children below it. Insert and Remove change the map and the sibling list together, and
 * the lookups rely on the two agreeing. Parent links are followed upwards by IsWithin and IsShown,
 * child lists downwards by ShownRows. Nothing here redraws or notifies, so callers have to tell
 * the view themselves.
 */
#include "windowing/lists/winlayer_treeview_model.h"

#include <algorithm>
#include <atomic>

#include "windowing/lists/winlayer_treeview.h"

namespace {

uintptr_t Value(HTREEITEM item) {
  return reinterpret_cast<uintptr_t>(item);
}

bool IsFirst(HTREEITEM item) {
  return item == TVI_FIRST || Value(item) == 0xFFFF0001u;
}

HTREEITEM NewHandle() {
  // Keys start above the small integers a caller might pass and skip the 32-bit special values.
  static std::atomic<uintptr_t> next{0x10000};
  // fetch_add returns the value before the addition, so the first key is 0x10000.
  uintptr_t key = next.fetch_add(1);
  while (WINLAYER_IsSpecialTreeHandle(reinterpret_cast<HTREEITEM>(key))) key = next.fetch_add(1);
  return reinterpret_cast<HTREEITEM>(key);
}

}  // namespace

// Clearing the two low bits tests a block of four values at once: 0xFFFF0002 becomes 0xFFFF0000
// and matches, 0xFFFF0004 does not. The second test does the same for the block of TVI_ROOT.
bool WINLAYER_IsSpecialTreeHandle(HTREEITEM item) {
  const uintptr_t v = Value(item);
  return (v & ~uintptr_t{3}) == 0xFFFF0000u || (v & ~uintptr_t{3}) == Value(TVI_ROOT);
}

WinLayerTreeItem* WinLayerTreeModel::Find(HTREEITEM item) {
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : it->second.get();
}

const WinLayerTreeItem* WinLayerTreeModel::Find(HTREEITEM item) const {
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : it->second.get();
}

std::vector<HTREEITEM>* WinLayerTreeModel::ChildrenOf(HTREEITEM parent) {
  if (!parent) return &roots_;
  WinLayerTreeItem* p = Find(parent);
  return p ? &p->children : nullptr;
}

HTREEITEM WinLayerTreeModel::Insert(HTREEITEM parent, HTREEITEM after, WinLayerTreeItem fields) {
  if (WINLAYER_IsSpecialTreeHandle(parent)) parent = nullptr;
  std::vector<HTREEITEM>* siblings = ChildrenOf(parent);
  if (!siblings) return nullptr;
  size_t pos = siblings->size();
  if (IsFirst(after)) {
    pos = 0;
  } else if (after && !WINLAYER_IsSpecialTreeHandle(after)) {
    auto it = std::find(siblings->begin(), siblings->end(), after);
    // With siblings A, B, C and after = B the index is 1, so pos is 2 and the new item lands
    // between B and C.
    pos = it == siblings->end() ? 0 : static_cast<size_t>(it - siblings->begin()) + 1;
  }
  auto item = std::make_unique<WinLayerTreeItem>(std::move(fields));
  item->handle = NewHandle();
  item->parent = parent;
  // Child links and expansion in the caller's fields are dropped, so a new item starts collapsed
  // and without children.
  item->children.clear();
  item->expanded = false;
  const HTREEITEM handle = item->handle;
  siblings->insert(siblings->begin() + static_cast<ptrdiff_t>(pos), handle);
  items_.emplace(handle, std::move(item));
  return handle;
}

bool WinLayerTreeModel::Remove(HTREEITEM handle) {
  WinLayerTreeItem* item = Find(handle);
  if (!item) return false;
  // Children last to first, as they were destroyed before.
  const std::vector<HTREEITEM> children = item->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) Remove(*it);
  if (std::vector<HTREEITEM>* siblings = ChildrenOf(item->parent))
    siblings->erase(std::remove(siblings->begin(), siblings->end(), handle), siblings->end());
  if (selected == handle) selected = nullptr;
  // Destroys the item, so its parent link has to be read before this.
  items_.erase(handle);
  return true;
}

void WinLayerTreeModel::Clear() {
  items_.clear();
  roots_.clear();
  selected = nullptr;
}

bool WinLayerTreeModel::IsWithin(HTREEITEM item, HTREEITEM ancestor) const {
  for (const WinLayerTreeItem* i = Find(item); i; i = Find(i->parent)) {
    if (i->handle == ancestor) return true;
  }
  return false;
}

bool WinLayerTreeModel::IsShown(HTREEITEM handle) const {
  const WinLayerTreeItem* item = Find(handle);
  if (!item) return false;
  for (const WinLayerTreeItem* p = Find(item->parent); p; p = Find(p->parent)) {
    if (!p->expanded) return false;
  }
  return true;
}

void WinLayerTreeModel::Collect(const std::vector<HTREEITEM>& level,
                                std::vector<HTREEITEM>& out) const {
  for (HTREEITEM h : level) {
    out.push_back(h);
    const WinLayerTreeItem* item = Find(h);
    // A collapsed item is listed itself but its branch is skipped, even where items inside it are
    // still marked expanded.
    if (item && item->expanded) Collect(item->children, out);
  }
}

std::vector<HTREEITEM> WinLayerTreeModel::ShownRows() const {
  std::vector<HTREEITEM> out;
  Collect(roots_, out);
  return out;
}

int WinLayerTreeModel::IndexInParent(HTREEITEM handle) const {
  const WinLayerTreeItem* item = Find(handle);
  if (!item) return -1;
  // The parent is found here because Remove takes children out before their parent.
  const std::vector<HTREEITEM>& siblings = item->parent ? Find(item->parent)->children : roots_;
  auto it = std::find(siblings.begin(), siblings.end(), handle);
  return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}
