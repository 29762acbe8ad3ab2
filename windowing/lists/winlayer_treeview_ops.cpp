// Items, selection and expansion of tree views.
#include <cstring>

#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/lists/winlayer_treeview_control.h"
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_msg.h"

// The result holds both record and tree or neither: a window that is unknown, too far into
// destruction or not a tree view gives an empty ref, which callers test once.
WinLayerTreeRef WinLayerFindTree(HWND hwnd) {
  WinLayerTreeRef ref;
  ref.record = WINLAYER_Windows().Find(hwnd);
  if (ref.record && ref.record->destroyState < 2)
    ref.tree = dynamic_cast<WinLayerTreeView*>(ref.record->control.get());
  if (!ref.tree) ref.record.reset();
  return ref;
}

// Passes every message to the default handling; items, selection and expansion are driven through
// the TreeView_ functions below.
LRESULT WinLayerTreeView::OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(self.handle, msg, wParam, lParam);
}

void WinLayerTreeView::WriteStyle(WinLayerWindow& self, LONG value) {
  WinLayerControl::WriteStyle(self, value);
  // Copies self.style rather than value, so treeStyle follows whatever the base call stored.
  treeStyle = self.style;
}

namespace {

// The parent receives a pointer to hdr, the first member of NMTREEVIEW, and can cast it back to
// reach the item fields.
LRESULT NotifyTree(WinLayerWindow& record, NMTREEVIEW& nm, int code) {
  return WINLAYER_Internal_NotifyParent(record.handle, &nm.hdr, code);
}

// Reports the selection as the model holds it now, so model.selected must be set first. With
// nothing selected, hItem is null and lParam 0.
void SelChanged(WinLayerWindow& record, WinLayerTreeView& tree) {
  NMTREEVIEW nm{};
  nm.itemNew.hItem = tree.model.selected;
  if (const WinLayerTreeItem* item = tree.model.Find(tree.model.selected))
    nm.itemNew.lParam = item->param;
  NotifyTree(record, nm, TVN_SELCHANGED);
}

// Selects the item (null: nothing) when shown; true when the selection changed.
bool SelectShown(WinLayerTreeView& tree, HTREEITEM item) {
  HTREEITEM next = item && tree.model.IsShown(item) ? item : nullptr;
  // A known but hidden item leaves the selection as it was; only a null item clears it.
  if (item && !next) return false;
  if (tree.model.selected == next) return false;
  tree.model.selected = next;
  tree.ViewSelectionChanged();
  return true;
}

bool SetExpanded(WinLayerTreeRef& ref, WinLayerTreeItem& item, bool expand) {
  // Expanding depends on the hasChildren flag, not on the child list: an item with inserted
  // children but no flag stays collapsed. Collapsing needs no flag.
  if (item.expanded == expand || (expand && !item.hasChildren)) return false;
  WinLayerTreeWillExpand(*ref.record, *ref.tree, item.handle, expand);
  item.expanded = expand;
  ref.tree->ViewExpanded(item.handle, expand);
  return true;
}

}  // namespace

// Sends the notice without looking at inSelectNotice or inSetItemNotice, and expects
// model.selected to be up to date.
void WinLayerTreeUserSelectionChanged(WinLayerWindow& record, WinLayerTreeView& tree) {
  SelChanged(record, tree);
}

// SetExpanded calls this before it flips the flag, so the parent's handler still finds the item in
// its old state.
void WinLayerTreeWillExpand(WinLayerWindow& record, WinLayerTreeView& tree, HTREEITEM item,
                            bool expand) {
  NMTREEVIEW nm{};
  nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
  nm.itemNew.hItem = item;
  if (const WinLayerTreeItem* i = tree.model.Find(item)) nm.itemNew.lParam = i->param;
  NotifyTree(record, nm, TVN_ITEMEXPANDING);
}

// Only fields named in the mask are taken; the others keep their defaults: no expander, param 0
// and empty text.
HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCT* insert) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || !insert) return nullptr;
  WinLayerTreeItem fields;
  const TVITEM& in = insert->item;
  if (in.mask & TVIF_CHILDREN) fields.hasChildren = in.cChildren != 0;
  if (in.mask & TVIF_PARAM) fields.param = in.lParam;
  if ((in.mask & TVIF_TEXT) && in.pszText) fields.text = in.pszText;
  HTREEITEM item = ref.tree->model.Insert(insert->hParent, insert->hInsertAfter, std::move(fields));
  // The view is told after the model holds the item, since it gets only the handle. A refused
  // insert never reaches it.
  if (item) ref.tree->ViewInserted(item);
  return item;
}

HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* info) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || !info) return nullptr;
  // Cleared first, so a point outside the view leaves null here as well as in the return value.
  info->hItem = nullptr;
  const double x = info->pt.x;
  const double y = info->pt.y;
  if (!ref.tree->ViewContains(x, y)) return nullptr;
  bool below = false;
  info->hItem = ref.tree->ViewItemAt(x, y, &below);
  if (below) info->flags |= TVHT_NOWHERE;
  return info->hItem;
}

HTREEITEM TreeView_GetSelection(HWND hwnd) {
  auto ref = WinLayerFindTree(hwnd);
  return ref ? ref.tree->model.selected : nullptr;
}

// An unknown handle is ignored, while null clears the selection. The notice goes out even when
// SelectShown changed nothing; for a hidden item it then carries the selection still in place.
void TreeView_SelectItem(HWND hwnd, HTREEITEM item) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || (item && !ref.tree->model.Find(item))) return;
  SelectShown(*ref.tree, item);
  // A handler that selects again from inside the notice does change the selection, but sends no
  // second notice, which keeps the two from calling each other endlessly.
  if (ref.tree->inSelectNotice) return;
  ref.tree->inSelectNotice = true;
  SelChanged(*ref.record, *ref.tree);
  ref.tree->inSelectNotice = false;
}

bool TreeView_Expand(HWND hwnd, HTREEITEM handle, UINT code) {
  auto ref = WinLayerFindTree(hwnd);
  WinLayerTreeItem* item = ref ? ref.tree->model.Find(handle) : nullptr;
  if (!item) return false;
  // The code is compared as a whole, so a value combined with further flags ends in the default
  // case.
  switch (code) {
    case TVE_EXPAND:
      return SetExpanded(ref, *item, true);
    case TVE_COLLAPSE:
      return SetExpanded(ref, *item, false);
    case TVE_TOGGLE:
      return SetExpanded(ref, *item, !item->expanded);
    default:
      return false;
  }
}

bool TreeView_GetItem(HWND hwnd, TVITEM* out) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || !out || !(out->mask & TVIF_HANDLE)) return false;
  const WinLayerTreeItem* item = ref.tree->model.Find(out->hItem);
  if (!item) return false;
  // Children flag, param and state are filled in whatever the mask says; only the text needs its
  // mask bit and a buffer.
  out->cChildren = item->hasChildren ? 1 : 0;
  out->lParam = item->param;
  if ((out->mask & TVIF_TEXT) && out->pszText && out->cchTextMax > 0)
    WINLAYER_CopyTextBounded(out->pszText, static_cast<size_t>(out->cchTextMax),
                             item->text.c_str());
  out->state = 0;
  if (ref.tree->model.selected == item->handle) out->state |= TVIS_SELECTED;
  if (item->expanded) out->state |= TVIS_EXPANDED;
  return true;
}

bool TreeView_SetItem(HWND hwnd, const TVITEM* in) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || !in || !(in->mask & TVIF_HANDLE)) return false;
  WinLayerTreeItem* item = ref.tree->model.Find(in->hItem);
  if (!item) return false;
  // Kept apart from the item, which may be gone once the notice below has been sent.
  const HTREEITEM handle = item->handle;
  const bool hadChildren = item->hasChildren;
  if (in->mask & TVIF_CHILDREN) item->hasChildren = in->cChildren != 0;
  if (in->mask & TVIF_PARAM) item->param = in->lParam;
  if ((in->mask & TVIF_TEXT) && in->pszText) {
    item->text = in->pszText;
    ref.tree->ViewItemChanged(handle);
  }
  if (item->hasChildren != hadChildren) ref.tree->ViewItemChanged(handle);
  // Works one way only: a set state bit selects the item, but a cleared one does not deselect it.
  if ((in->stateMask & TVIS_SELECTED) && (in->state & TVIS_SELECTED)) {
    SelectShown(*ref.tree, handle);
    // A separate flag from inSelectNotice, so a handler calling TreeView_SelectItem from here
    // still causes one notice of its own.
    if (!ref.tree->inSetItemNotice) {
      ref.tree->inSetItemNotice = true;
      SelChanged(*ref.record, *ref.tree);
      ref.tree->inSetItemNotice = false;
    }
  }
  // The notice's handler may have deleted the item.
  item = ref.tree->model.Find(handle);
  // The mask says whether to act and the state which way: mask TVIS_EXPANDED with state 0
  // collapses the item.
  if (item && (in->stateMask & TVIS_EXPANDED))
    SetExpanded(ref, *item, (in->state & TVIS_EXPANDED) != 0);
  return true;
}

void TreeView_DeleteItem(HWND hwnd, HTREEITEM handle) {
  auto ref = WinLayerFindTree(hwnd);
  const WinLayerTreeItem* item = ref ? ref.tree->model.Find(handle) : nullptr;
  if (!item) return;
  // Parent and selection are read before Remove, which destroys the item and clears a selection
  // inside the subtree.
  const HTREEITEM parent = item->parent;
  const bool selectionInside = ref.tree->model.IsWithin(ref.tree->model.selected, handle);
  // Runs while the model still knows the item and its subtree.
  ref.tree->ViewRemoved(handle);
  ref.tree->model.Remove(handle);
  if (selectionInside) {
    ref.tree->ViewSelectionChanged();
    // The selection moves up to the parent and the notice is sent from there. Deleting a selected
    // top-level item passes null, so nothing stays selected.
    TreeView_SelectItem(hwnd, parent);
  }
}

// Drops the selection along with the items but sends no TVN_SELCHANGED.
void TreeView_DeleteAllItems(HWND hwnd) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref) return;
  ref.tree->model.Clear();
  ref.tree->ViewReload();
}

void TreeView_EnsureVisible(HWND hwnd, HTREEITEM item) {
  auto ref = WinLayerFindTree(hwnd);
  if (ref && ref.tree->model.Find(item)) ref.tree->ViewScrollTo(item);
}

HTREEITEM TreeView_GetRoot(HWND hwnd) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref || ref.tree->model.Roots().empty()) return nullptr;
  return ref.tree->model.Roots().front();
}

// Null and the special handles stand for the top level, so they give the first root.
HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM item) {
  if (!item || WINLAYER_IsSpecialTreeHandle(item)) return TreeView_GetRoot(hwnd);
  auto ref = WinLayerFindTree(hwnd);
  const WinLayerTreeItem* i = ref ? ref.tree->model.Find(item) : nullptr;
  return i && !i->children.empty() ? i->children.front() : nullptr;
}

HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM item) {
  if (!item) return TreeView_GetRoot(hwnd);
  auto ref = WinLayerFindTree(hwnd);
  const WinLayerTreeItem* i = ref ? ref.tree->model.Find(item) : nullptr;
  if (!i) return nullptr;
  const int index = ref.tree->model.IndexInParent(item);
  const std::vector<HTREEITEM>* siblings = ref.tree->model.ChildrenOf(i->parent);
  // Covers the last sibling: with three siblings and index 2, 2 + 1 reaches the size and the
  // answer is null.
  if (index < 0 || static_cast<size_t>(index) + 1 >= siblings->size()) return nullptr;
  return (*siblings)[static_cast<size_t>(index) + 1];
}

// Null asks for the first root, whereas a top-level item answers null because it has no parent.
HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM item) {
  if (!item) return TreeView_GetRoot(hwnd);
  auto ref = WinLayerFindTree(hwnd);
  const WinLayerTreeItem* i = ref ? ref.tree->model.Find(item) : nullptr;
  return i ? i->parent : nullptr;
}

bool TreeView_SetIndent(HWND hwnd, int points) {
  auto ref = WinLayerFindTree(hwnd);
  if (!ref) return false;
  ref.tree->indent = points;
  ref.tree->ViewLooksChanged();
  return true;
}

void TreeView_SetBkColor(HWND hwnd, COLORREF colour) {
  if (auto ref = WinLayerFindTree(hwnd)) {
    ref.tree->bgColor = colour;
    // The flag marks the colour as set, since 0 is a valid colour (black) and cannot mean unset.
    ref.tree->hasBgColor = true;
    ref.tree->ViewLooksChanged();
  }
}

void TreeView_SetTextColor(HWND hwnd, COLORREF colour) {
  if (auto ref = WinLayerFindTree(hwnd)) {
    ref.tree->fgColor = colour;
    ref.tree->hasFgColor = true;
    ref.tree->ViewLooksChanged();
  }
}

// Serves list views and tree views, trying the list first. A negative n gives an empty list; null
// colours with n = 3 give three zeros.
void ListView_SetSelColors(HWND hwnd, const COLORREF* colours, int n) {
  std::vector<COLORREF> list(static_cast<size_t>(n > 0 ? n : 0), 0);
  if (colours) list.assign(colours, colours + list.size());
  if (auto ref = WinLayerFindList(hwnd)) {
    ref.list->selColors = std::move(list);
    ref.list->ViewRedraw();
  } else if (auto tree = WinLayerFindTree(hwnd)) {
    tree.tree->selColors = std::move(list);
    tree.tree->ViewLooksChanged();
  }
}
