#pragma once
// Items of a tree view: plain data the toolkit only shows. Items are found by key; keys come
// from one counter for the whole process and are never reused in a run, so a stale handle
// finds nothing. Main thread only (the key counter is atomic).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "windowing/system/winlayer_types.h"

struct WinLayerTreeItem {
  HTREEITEM handle = nullptr;
  HTREEITEM parent = nullptr;  // null at the top level
  std::vector<HTREEITEM> children;
  bool hasChildren = false;  // shows an expander, whatever the children
  bool expanded = false;
  std::string text;
  LPARAM param = 0;
};

class WinLayerTreeModel {
 public:
  // Null for null, special or unknown handles (also those of other trees).
  WinLayerTreeItem* Find(HTREEITEM item);
  const WinLayerTreeItem* Find(HTREEITEM item) const;
  // The children of an item, or the top level for null.
  std::vector<HTREEITEM>* ChildrenOf(HTREEITEM parent);
  const std::vector<HTREEITEM>& Roots() const { return roots_; }

  // Inserts under parent (null or special: the top level; unknown: refused, null answer) after
  // a sibling: TVI_FIRST (either form) first; TVI_LAST, TVI_SORT (either form) or null at the
  // end; another handle right after that sibling, or first when it is no child of the parent.
  HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, WinLayerTreeItem fields);
  // Removes the item with its subtree; false when unknown.
  bool Remove(HTREEITEM item);
  void Clear();

  // Whether item lies at or below ancestor.
  bool IsWithin(HTREEITEM item, HTREEITEM ancestor) const;
  // Every ancestor expanded.
  bool IsShown(HTREEITEM item) const;
  // The shown items in display order.
  std::vector<HTREEITEM> ShownRows() const;
  int IndexInParent(HTREEITEM item) const;

  HTREEITEM selected = nullptr;

 private:
  void Collect(const std::vector<HTREEITEM>& level, std::vector<HTREEITEM>& out) const;

  std::unordered_map<HTREEITEM, std::unique_ptr<WinLayerTreeItem>> items_;
  std::vector<HTREEITEM> roots_;
};
