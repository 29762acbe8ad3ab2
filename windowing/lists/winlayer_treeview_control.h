#pragma once
// The plain-code half of a tree view: style, items, looks and notices, with the hooks the
// toolkit half implements to show them. It is the behaviour of the control's window record.
// Main thread only.

#include <memory>
#include <vector>

#include "windowing/controls/winlayer_control.h"
#include "windowing/lists/winlayer_treeview.h"
#include "windowing/lists/winlayer_treeview_model.h"
#include "windowing/windows/winlayer_window.h"

class WinLayerTreeView : public WinLayerControl {
 public:
  const char* ClassName(const WinLayerWindow&) const override { return "SysTreeView32"; }
  // Everything goes to DefWindowProc.
  LRESULT OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam) override;
  // GWL_STYLE written: the tree behaves by its new style (dragging).
  void WriteStyle(WinLayerWindow& self, LONG value) override;

  LONG treeStyle = 0;
  WinLayerTreeModel model;
  std::vector<COLORREF> selColors;
  COLORREF bgColor = 0, fgColor = 0;
  bool hasBgColor = false, hasFgColor = false;
  int indent = 16;
  double rowHeight = 18;
  bool fakeRightMouse = false;
  bool inSelectNotice = false;   // TreeView_SelectItem's notice is being answered
  bool inSetItemNotice = false;  // TreeView_SetItem's notice is being answered
  bool dropTarget = false;       // registered for a drop of its own items

  // ---- what the toolkit half shows; without one these do nothing ----
  virtual void ViewReload() {}
  virtual void ViewInserted(HTREEITEM /*item*/) { ViewReload(); }
  virtual void ViewRemoved(HTREEITEM /*item*/) { ViewReload(); }
  virtual void ViewItemChanged(HTREEITEM /*item*/) {}
  virtual void ViewExpanded(HTREEITEM /*item*/, bool /*expanded*/) {}
  virtual void ViewSelectionChanged() {}
  virtual void ViewScrollTo(HTREEITEM /*item*/) {}
  virtual void ViewLooksChanged() {}
  // Points are in the control's client coordinates (y down from the first row).
  virtual bool ViewContains(double x, double y) const;
  virtual HTREEITEM ViewItemAt(double x, double y, bool* belowRows) const;
  virtual POINT ViewPointInParent(double x, double y) const {
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
  virtual POINT ViewScreenPoint(double x, double y) const { return ViewPointInParent(x, y); }
};

struct WinLayerTreeRef {
  std::shared_ptr<WinLayerWindow> record;
  WinLayerTreeView* tree = nullptr;
  explicit operator bool() const { return tree != nullptr; }
};
WinLayerTreeRef WinLayerFindTree(HWND hwnd);

// A user's click, key or expander changed the tree: TVN_SELCHANGED for the selected item, or
// TVN_ITEMEXPANDING before an item opens or closes.
void WinLayerTreeUserSelectionChanged(WinLayerWindow& record, WinLayerTreeView& tree);
void WinLayerTreeWillExpand(WinLayerWindow& record, WinLayerTreeView& tree, HTREEITEM item,
                            bool expand);

// Mouse and drag events; points in the control's client coordinates.
// A left press: NM_CLICK (header only) to the parent, or a fake right press with Control while
// right-click emulation is on. Answers whether the toolkit should handle the press.
bool WinLayerTreeMouseDown(WinLayerWindow& record, WinLayerTreeView& tree, bool control);
// A left release; answers whether it became a right release (then the toolkit skips it).
bool WinLayerTreeMouseUp(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y,
                         bool control);
void WinLayerTreeRightMouseUp(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y);
// A double click: NM_DBLCLK (an NMLISTVIEW) with the shown row under the point and its item's
// parameter.
void WinLayerTreeDoubleClick(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y);
// A drag of item is about to start (x, y: the cursor); false when the style forbids dragging.
bool WinLayerTreeBeginDrag(WinLayerWindow& record, WinLayerTreeView& tree, HTREEITEM item, double x,
                           double y);

// Where a drop over the tree would go, as the parent answers WM_MOUSEMOVE while it holds the
// capture: refused, as the toolkit proposes, or under parent (null: top level) at index (-1:
// after the last child).
struct WinLayerTreeDropTarget {
  bool accept = false;
  bool asProposed = false;
  HTREEITEM parent = nullptr;
  int index = -1;
};
WinLayerTreeDropTarget WinLayerTreeValidateDrop(WinLayerWindow& record, WinLayerTreeView& tree,
                                                double x, double y);
void WinLayerTreeDrop(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y);
void WinLayerTreeDragEnded(WinLayerWindow& record, WinLayerTreeView& tree, double x, double y);
