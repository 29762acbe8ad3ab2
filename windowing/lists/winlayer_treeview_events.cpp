// Mouse, drag and drop of tree views, and their geometry without a toolkit.
#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/lists/winlayer_treeview_control.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

// Translates clicks and drags on a tree view into notices and messages to its parent, with no
// toolkit calls. A press decides whether it counts as a right click and leaves that in
// fakeRightMouse for the release. A drag starts with TVN_BEGINDRAG; if the parent takes the mouse
// capture in answer, it is asked through WM_MOUSEMOVE where a drop may go and told of the drop
// through WM_LBUTTONUP. The two view methods give a geometry of equally high rows for trees whose
// toolkit half does not override them.
constexpr double kRowSpacing = 2;

bool ParentHoldsCapture(const WinLayerWindow& record) {
  return record.parent && GetCapture() == record.parent;
}

}  // namespace

bool WinLayerTreeView::ViewContains(double x, double y) const {
  return x >= 0 && y >= 0;
}

// With rows 18 high and a spacing of 2, y 45 falls in row 2 (45 / 20). x plays no part, and in an
// empty tree a point at y 0 is already below the rows.
HTREEITEM WinLayerTreeView::ViewItemAt(double, double y, bool* belowRows) const {
  const std::vector<HTREEITEM> rows = model.ShownRows();
  const int row = static_cast<int>(y / (rowHeight + kRowSpacing));
  if (belowRows) *belowRows = row >= static_cast<int>(rows.size());
  return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : nullptr;
}

bool WinLayerTreeMouseDown(WinLayerWindow& record, WinLayerTreeView& tree, bool control) {
  // The flag is kept for the release, so the click remains a right click even if Control is let go
  // in between. The parent gets no click notice and the toolkit does not see the press.
  if (control && IsRightClickEmulateEnabled()) {
    tree.fakeRightMouse = true;
    return false;
  }
  NMHDR nm{};
  WINLAYER_Internal_NotifyParent(record.handle, &nm, -2);
  tree.fakeRightMouse = false;
  return true;
}

bool WinLayerTreeMouseUp(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y,
                         bool control) {
  if (tree.fakeRightMouse || (control && IsRightClickEmulateEnabled())) {
    WinLayerTreeRightMouseUp(record, tree, x, y);
    return true;
  }
  return false;
}

void WinLayerTreeRightMouseUp(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y) {
  // Cleared before the notice, so that the next plain left release is not taken for a right one.
  tree.fakeRightMouse = false;
  NMHDR nm{};
  WinLayerNotifyRightClick(record, &nm, tree.ViewScreenPoint(x, y));
}

void WinLayerTreeDoubleClick(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y) {
  const HTREEITEM item = tree.ViewItemAt(x, y, nullptr);
  const std::vector<HTREEITEM> rows = tree.model.ShownRows();
  int row = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == item) row = static_cast<int>(i);
  }
  // A double click off the rows still reaches the parent, with row -1 and parameter 0.
  const WinLayerTreeItem* i = tree.model.Find(item);
  WinLayerListNotifyView(record, NM_DBLCLK, row, 0, {0, 0}, i ? i->param : 0);
}

bool WinLayerTreeBeginDrag(WinLayerWindow& record, WinLayerTreeView& tree, HTREEITEM item, double x,
                           double y) {
  if (tree.treeStyle & TVS_DISABLEDRAGDROP) return false;
  // The toolkit may have no selected item to offer; then the row under the cursor is dragged.
  if (!tree.model.Find(item)) item = tree.ViewItemAt(x, y, nullptr);
  if (!item) return false;
  if (item != tree.model.selected) TreeView_SelectItem(record.handle, item);
  // Looked up after the selection call, whose notice lets the parent change the tree; if the item
  // went, the parameter is 0.
  const WinLayerTreeItem* i = tree.model.Find(item);
  NMTREEVIEW nm{};
  nm.itemNew.hItem = item;
  nm.itemNew.lParam = i ? i->param : 0;
  WINLAYER_Internal_NotifyParent(record.handle, &nm.hdr, TVN_BEGINDRAG);
  // Read after the notice, since it is while answering it that the parent takes the capture.
  tree.dropTarget = ParentHoldsCapture(record);
  return true;
}

WinLayerTreeDropTarget WinLayerTreeValidateDrop(WinLayerWindow& record, WinLayerTreeView& tree,
                                                double x, double y) {
  WinLayerTreeDropTarget target;
  if (!ParentHoldsCapture(record)) return target;
  // The parent's answer selects the case: -1 refuses, -2 means the end of the tree, an item's
  // handle means that item's place, and the rest leaves the toolkit's proposal.
  const LRESULT answer =
      SendMessage(record.parent, WM_MOUSEMOVE, 0, WinLayerPackPoint(tree.ViewPointInParent(x, y)));
  if (answer == -1) return target;
  target.accept = true;
  if (answer == -2) {
    // After the last child of the last item at the deepest level.
    HTREEITEM deepest = nullptr;
    // Follows the last child downwards. With roots A and B, and C and D under B, it goes B, D and
    // stops, so the target is the end of B's children. An empty tree gives the top level.
    for (const std::vector<HTREEITEM>* level = &tree.model.Roots(); !level->empty();) {
      deepest = level->back();
      level = &tree.model.Find(deepest)->children;
    }
    target.parent = deepest ? tree.model.Find(deepest)->parent : nullptr;
    target.index = -1;
    return target;
  }
  const HTREEITEM named = reinterpret_cast<HTREEITEM>(answer);
  // Smaller answers, such as 0 from a parent that ignores the message, are not looked up as
  // handles.
  if (answer >= 0x10000) {
    if (const WinLayerTreeItem* item = tree.model.Find(named)) {
      target.parent = item->parent;
      target.index = tree.model.IndexInParent(named);
      return target;
    }
  }
  target.asProposed = true;
  return target;
}

void WinLayerTreeDrop(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y) {
  if (ParentHoldsCapture(record))
    SendMessage(record.parent, WM_LBUTTONUP, 0, WinLayerPackPoint(tree.ViewPointInParent(x, y)));
}

void WinLayerTreeDragEnded(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y) {
  // Ends the drag's state before the parent is told. If the parent gave up the capture at an
  // earlier drop, it gets no second WM_LBUTTONUP.
  tree.dropTarget = false;
  WinLayerTreeDrop(record, tree, x, y);
}
