// Tree views without a display: insertion, handles, selection, expansion, deletion, texts and
// the mouse and drag notices, with the parent's notices recorded.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/windowing/controls/winlayer_controls_test_util.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

// Exercises a tree view through the TreeView_* calls and, for the mouse, through the WinLayerTree*
// functions called directly with the control's own state. The helpers insert items, read a text
// back and list one level's children as strings, so a test can compare a whole sibling order at
// once. ControlParent records what the tree sends it, and its answer callback decides what the
// tree hears in return. Handles stay tied to the tree that made them, which several tests check
// with a second tree. Special32 builds the zero-extended 32-bit form of the special handles:
// offsets 0 to 3 stand for root, first, last and sort.
HTREEITEM Special32(uintptr_t offset) {
  return reinterpret_cast<HTREEITEM>(uintptr_t{0xFFFF0000u} + offset);
}

// With children set, the item is flagged as having children even though none exist yet, which lets
// a test expand an empty item.
HTREEITEM Add(HWND tree, HTREEITEM parent, HTREEITEM after, const char* text, LPARAM param = 0,
              bool children = false) {
  TVINSERTSTRUCT in{};
  in.hParent = parent;
  in.hInsertAfter = after;
  in.item.mask = TVIF_TEXT | TVIF_PARAM | (children ? TVIF_CHILDREN : 0u);
  in.item.pszText = const_cast<char*>(text);
  in.item.lParam = param;
  in.item.cChildren = children ? 1 : 0;
  return TreeView_InsertItem(tree, &in);
}

std::string Text(HWND tree, HTREEITEM item, int capacity = 64) {
  std::vector<char> buf(static_cast<size_t>(capacity) + 1, 'X');
  TVITEM t{};
  t.mask = TVIF_HANDLE | TVIF_TEXT;
  t.hItem = item;
  t.pszText = buf.data();
  t.cchTextMax = capacity;
  if (!TreeView_GetItem(tree, &t)) return "<none>";
  return buf.data();
}

// Starts at the first child and follows siblings until a null handle. TVI_ROOT and null both list
// the top level.
std::vector<std::string> Children(HWND tree, HTREEITEM parent) {
  std::vector<std::string> out;
  for (HTREEITEM c = TreeView_GetChild(tree, parent); c; c = TreeView_GetNextSibling(tree, c))
    out.push_back(Text(tree, c));
  return out;
}

using Strings = std::vector<std::string>;

TEST(TreeViewInsert, PositionsAndBothFormsOfTheSpecialHandles) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HTREEITEM a = Add(tree, TVI_ROOT, TVI_LAST, "a");
  HTREEITEM b = Add(tree, Special32(0), Special32(2), "b");  // 32-bit root and last
  // The order grows step by step: "a, b" becomes "first, a, b", then first32 goes ahead of first,
  // "after a" lands between a and b, and sorted joins the end.
  Add(tree, nullptr, TVI_FIRST, "first");
  Add(tree, TVI_ROOT, Special32(1), "first32");
  Add(tree, TVI_ROOT, a, "after a");
  Add(tree, Special32(3), TVI_SORT, "sorted");  // sorted appends
  EXPECT_EQ(Children(tree, TVI_ROOT), (Strings{"first32", "first", "a", "after a", "b", "sorted"}));
  EXPECT_EQ(Children(tree, Special32(0)), Children(tree, nullptr));

  HTREEITEM child = Add(tree, a, nullptr, "child");
  Add(tree, a, b, "foreign sibling");  // b is no child of a: goes first
  Add(tree, a, child, "after child");
  EXPECT_EQ(Children(tree, a), (Strings{"foreign sibling", "child", "after child"}));
  EXPECT_EQ(TreeView_GetParent(tree, child), a);
  // A top-level item's parent is null, not TVI_ROOT.
  EXPECT_EQ(TreeView_GetParent(tree, a), nullptr);
  // Asked about a null item, both the parent and the next-sibling call answer the first top-level
  // item.
  EXPECT_EQ(Text(tree, TreeView_GetParent(tree, nullptr)), "first32");
  EXPECT_EQ(Text(tree, TreeView_GetNextSibling(tree, nullptr)), "first32");
}

TEST(TreeViewInsert, UnderADeletedOrForeignParentIsRefused) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HWND other = MakeTestTree(parent, 0, 10);
  HTREEITEM a = Add(tree, nullptr, nullptr, "a");
  HTREEITEM gone = Add(tree, a, nullptr, "gone");
  HTREEITEM foreign = Add(other, nullptr, nullptr, "foreign");
  TreeView_DeleteItem(tree, gone);
  EXPECT_EQ(Add(tree, gone, nullptr, "x"), nullptr);
  EXPECT_EQ(Add(tree, foreign, nullptr, "x"), nullptr);
  EXPECT_EQ(Children(tree, a), Strings{});
  // A refused insert must not fall back to the top level, so only "a" is there.
  EXPECT_EQ(Children(tree, nullptr), Strings{"a"});
}

TEST(TreeViewHandles, AreNeverReusedAndStaleOnesFindNothing) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  std::set<HTREEITEM> seen;
  std::vector<HTREEITEM> stale;
  for (int round = 0; round < 50; ++round) {
    HTREEITEM top = Add(tree, nullptr, nullptr, "top");
    HTREEITEM kid = Add(tree, top, nullptr, "kid");
    for (HTREEITEM h : {top, kid}) {
      // The set keeps each handle from all 50 rounds, so insert reports false as soon as one of
      // the 100 handles comes back.
      EXPECT_TRUE(seen.insert(h).second);
      EXPECT_FALSE(WINLAYER_IsSpecialTreeHandle(h));
      EXPECT_GE(reinterpret_cast<uintptr_t>(h), 0x10000u);
    }
    // Even rounds empty the whole tree and odd ones delete only top. Either way kid goes without
    // being named itself, so its stale handle covers both paths.
    if (round % 2)
      TreeView_DeleteItem(tree, top);
    else
      TreeView_DeleteAllItems(tree);
    stale.push_back(kid);
  }
  for (HTREEITEM h : stale) {
    EXPECT_EQ(Text(tree, h), "<none>");
    EXPECT_EQ(TreeView_GetChild(tree, h), nullptr);
  }
}

TEST(TreeViewExpand, AnswersWhetherTheItemChanged) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HTREEITEM a = Add(tree, nullptr, nullptr, "a", 5, true);  // expander without children
  HTREEITEM leaf = Add(tree, nullptr, nullptr, "leaf");
  struct Case {
    HTREEITEM item;
    UINT code;
    bool changed;
    bool expandedAfter;
  };
  // The rows run in order on one tree and build on each other: the second expand finds a already
  // open, the toggle closes it, and the collapse then has nothing to do. Code 7 is no known
  // action, and leaf has nothing to expand.
  const Case cases[] = {
      {a, TVE_EXPAND, true, true},  {a, TVE_EXPAND, false, true},
      {a, TVE_TOGGLE, true, false}, {a, TVE_COLLAPSE, false, false},
      {a, 7, false, false},         {leaf, TVE_EXPAND, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TreeView_Expand(tree, c.item, c.code), c.changed) << c.code;
    TVITEM t{};
    // The state comes back although the mask asks for the handle alone.
    t.mask = TVIF_HANDLE;
    t.hItem = c.item;
    ASSERT_TRUE(TreeView_GetItem(tree, &t));
    EXPECT_EQ((t.state & TVIS_EXPANDED) != 0, c.expandedAfter);
  }
  auto notes = parent.Notes(TVN_ITEMEXPANDING);
  // Six calls but two changes, so two notices. The toggle is reported as the action it turned
  // into, TVE_COLLAPSE.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].action, UINT{TVE_EXPAND});
  EXPECT_EQ(notes[0].treeItem, a);
  EXPECT_EQ(notes[0].param, 5);
  EXPECT_EQ(notes[1].action, UINT{TVE_COLLAPSE});
}

TEST(TreeViewSelection, DeletingTheSelectedItemsParentSelectsTheGrandparent) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HTREEITEM g = Add(tree, nullptr, nullptr, "grand", 1, true);
  HTREEITEM p = Add(tree, g, nullptr, "parent", 2, true);
  HTREEITEM c = Add(tree, p, nullptr, "child", 3);
  TreeView_Expand(tree, g, TVE_EXPAND);
  TreeView_SelectItem(tree, c);  // not shown: nothing selected
  EXPECT_EQ(TreeView_GetSelection(tree), nullptr);
  TreeView_Expand(tree, p, TVE_EXPAND);
  TreeView_SelectItem(tree, c);
  EXPECT_EQ(TreeView_GetSelection(tree), c);
  // Drops the notices of the setup, so the count below belongs to the deletion alone.
  parent.notes.clear();
  TreeView_DeleteItem(tree, p);
  // Deleting p takes the selected c with it, and the selection moves to g, the nearest item that
  // remains. The parent hears of this once, with g's own parameter 1.
  EXPECT_EQ(TreeView_GetSelection(tree), g);
  auto notes = parent.Notes(TVN_SELCHANGED);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].treeItem, g);
  EXPECT_EQ(notes[0].param, 1);
  EXPECT_EQ(Text(tree, c), "<none>");

  TreeView_DeleteItem(tree, g);  // a root: nothing is left to select
  EXPECT_EQ(TreeView_GetSelection(tree), nullptr);
}

TEST(TreeViewSelection, NoticeHandlersGetNoNestedNotice) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HTREEITEM a = Add(tree, nullptr, nullptr, "a");
  HTREEITEM b = Add(tree, nullptr, nullptr, "b");
  // The handler selects b from inside the notice about a. Were that inner select to notify too,
  // the handler would call itself again.
  parent.answer = [&](UINT msg, NMHDR* h, LPARAM) -> LRESULT {
    if (msg == WM_NOTIFY && h->code == TVN_SELCHANGED) TreeView_SelectItem(tree, b);
    return 0;
  };
  TreeView_SelectItem(tree, a);
  EXPECT_EQ(parent.Notes(TVN_SELCHANGED).size(), 1u);
  EXPECT_EQ(TreeView_GetSelection(tree), b);
  parent.notes.clear();
  TVITEM set{};
  set.mask = TVIF_HANDLE;
  set.hItem = a;
  // The state bits are applied through stateMask, without a state flag in mask.
  set.state = TVIS_SELECTED;
  set.stateMask = TVIS_SELECTED;
  EXPECT_TRUE(TreeView_SetItem(tree, &set));
  // SetItem's notice does not silence the handler's select of b, which sends the second one. The
  // select made inside that second notice is nested and stays silent, so the count stops at 2.
  EXPECT_EQ(parent.Notes(TVN_SELCHANGED).size(), 2u);  // SetItem's own, then the handler's select
}

TEST(TreeViewItems, GetAndSetFields) {
  ControlParent parent;
  HWND tree = MakeTestTree(parent);
  HTREEITEM a = Add(tree, nullptr, nullptr, "ab\xC3\xA9z", 4);
  EXPECT_EQ(Text(tree, a, 4), "ab");  // cut before the two-byte character
  // The text is five bytes: a, b, two for the accented letter, and z. Capacity 5 holds four of
  // them and the NUL, so the letter fits whole and z is dropped.
  EXPECT_EQ(Text(tree, a, 5), "ab\xC3\xA9");
  TVITEM set{};
  set.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  set.hItem = a;
  set.pszText = const_cast<char*>("renamed");
  set.lParam = 9;
  set.cChildren = 1;
  set.state = TVIS_EXPANDED;
  set.stateMask = TVIS_EXPANDED;
  ASSERT_TRUE(TreeView_SetItem(tree, &set));
  TVITEM get{};
  get.mask = TVIF_HANDLE;
  get.hItem = a;
  ASSERT_TRUE(TreeView_GetItem(tree, &get));
  // Parameter, child count and state are filled in with only TVIF_HANDLE set. The exact state
  // value also shows that the item did not become selected.
  EXPECT_EQ(get.lParam, 9);
  EXPECT_EQ(get.cChildren, 1);
  EXPECT_EQ(get.state, UINT{TVIS_EXPANDED});
  EXPECT_EQ(Text(tree, a), "renamed");
  get.mask = 0;  // without TVIF_HANDLE
  EXPECT_FALSE(TreeView_GetItem(tree, &get));
  HWND other = MakeTestTree(parent, 0, 10);
  set.mask = TVIF_HANDLE | TVIF_TEXT;
  // The handle is valid in the first tree only, so the other tree refuses it.
  EXPECT_FALSE(TreeView_SetItem(other, &set));
}

// Holds two top-level items, with parameters 11 and 12, and the tree's window record and control
// state. Both pointers refer into the live window, so they are of use only while it exists.
class TreeMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    a = Add(tree, nullptr, nullptr, "a", 11);
    b = Add(tree, nullptr, nullptr, "b", 12);
    rec = &RecordOf(tree);
    tv = &ControlOf<WinLayerTreeView>(tree);
  }
  // The drop test gives the capture to the parent. Releasing it here keeps it from reaching the
  // next test.
  void TearDown() override { ReleaseCapture(); }
  ControlParent parent;
  // Must stay below parent: members are initialised in declaration order, and the tree is created
  // on that parent.
  HWND tree = MakeTestTree(parent);
  HTREEITEM a = nullptr, b = nullptr;
  WinLayerWindow* rec = nullptr;
  WinLayerTreeView* tv = nullptr;
};

TEST_F(TreeMouse, BeginDragSelectsAndNotifiesUnlessDraggingIsOff) {
  ASSERT_TRUE(WinLayerTreeBeginDrag(*rec, *tv, b, 5, 5));
  EXPECT_EQ(TreeView_GetSelection(tree), b);
  auto begins = parent.Notes(TVN_BEGINDRAG);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].treeItem, b);
  EXPECT_EQ(begins[0].param, 12);

  ControlParent other;
  HWND locked = MakeTestTree(other, TVS_DISABLEDRAGDROP);
  HTREEITEM x = Add(locked, nullptr, nullptr, "x");
  EXPECT_FALSE(
      WinLayerTreeBeginDrag(RecordOf(locked), ControlOf<WinLayerTreeView>(locked), x, 5, 5));
  EXPECT_TRUE(other.Notes(TVN_BEGINDRAG).empty());
  SetWindowLong(tree, GWL_STYLE, TVS_DISABLEDRAGDROP);  // later, by style word
  EXPECT_FALSE(WinLayerTreeBeginDrag(*rec, *tv, a, 5, 5));
}

TEST_F(TreeMouse, DropTargetsFollowTheParentsAnswer) {
  EXPECT_FALSE(WinLayerTreeValidateDrop(*rec, *tv, 1, 1).accept);  // no capture
  HTREEITEM deep = Add(tree, b, nullptr, "deep");
  SetCapture(parent.handle);
  LRESULT reply = -1;
  // Only the mouse-move question gets the reply; other messages are answered with 0. The lambda
  // holds reply by reference, so later assignments change the answer.
  parent.answer = [&](UINT msg, NMHDR*, LPARAM) -> LRESULT {
    return msg == WM_MOUSEMOVE ? reply : 0;
  };
  // A reply of -1 refuses the drop even while the capture is held.
  EXPECT_FALSE(WinLayerTreeValidateDrop(*rec, *tv, 1, 1).accept);
  // A reply of -2 means the end of the tree. b is the last root and deep its last child, so the
  // target is b with index -1, which stands for appending.
  reply = -2;
  auto t = WinLayerTreeValidateDrop(*rec, *tv, 1, 1);
  EXPECT_TRUE(t.accept);
  EXPECT_EQ(t.parent, b);  // after the deepest last item
  EXPECT_EQ(t.index, -1);
  // An item handle as the reply names that item's place: its parent and its index there. deep
  // gives b and 0, while a gives the top level, a null parent, and 0.
  reply = reinterpret_cast<LRESULT>(deep);
  t = WinLayerTreeValidateDrop(*rec, *tv, 1, 1);
  EXPECT_EQ(t.parent, b);
  EXPECT_EQ(t.index, 0);
  reply = reinterpret_cast<LRESULT>(a);
  t = WinLayerTreeValidateDrop(*rec, *tv, 1, 1);
  EXPECT_EQ(t.parent, nullptr);
  EXPECT_EQ(t.index, 0);
  // Zero leaves the choice to the tree, which marks the target as its own proposal.
  reply = 0;
  EXPECT_TRUE(WinLayerTreeValidateDrop(*rec, *tv, 1, 1).asProposed);
  WinLayerTreeDragEnded(*rec, *tv, 3, 4);
  ASSERT_EQ(parent.Messages(WM_LBUTTONUP).size(), 1u);
  // The drop point travels in lParam with y in the high word and x in the low one.
  EXPECT_EQ(parent.Messages(WM_LBUTTONUP)[0].lParam, (4 << 16) | 3);
}

TEST_F(TreeMouse, RightClickNotifiesThenAsksForAContextMenu) {
  WinLayerTreeRightMouseUp(*rec, *tv, 2, 3);
  EXPECT_EQ(parent.Notes(NM_RCLICK).size(), 1u);
  EXPECT_EQ(parent.Messages(WM_CONTEXTMENU).size(), 1u);
  // A nonzero answer to the notice counts as handled, so the second right click adds no
  // WM_CONTEXTMENU and the count stays at 1.
  parent.answer = [](UINT msg, NMHDR*, LPARAM) -> LRESULT { return msg == WM_NOTIFY ? 1 : 0; };
  WinLayerTreeRightMouseUp(*rec, *tv, 2, 3);
  EXPECT_EQ(parent.Messages(WM_CONTEXTMENU).size(), 1u);
  EXPECT_TRUE(WinLayerTreeMouseDown(*rec, *tv, false));
  EXPECT_EQ(parent.Notes(NM_CLICK).size(), 1u);
}

TEST_F(TreeMouse, DoubleClickNamesTheShownRowAndItsParameter) {
  const int pitch = static_cast<int>(tv->rowHeight + 2);
  // Rows are one pitch apart, so pitch + 1 lies just inside the second row. The notice gives its
  // zero-based index 1 and b's parameter 12.
  WinLayerTreeDoubleClick(*rec, *tv, 4, pitch + 1);
  auto notes = parent.Notes(NM_DBLCLK);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].item, 1);
  EXPECT_EQ(notes[0].param, 12);
}

TEST_F(TreeMouse, HitTestFindsShownRows) {
  HTREEITEM kid = Add(tree, a, nullptr, "kid");
  TVITEM flag{};
  flag.mask = TVIF_HANDLE | TVIF_CHILDREN;
  flag.hItem = a;
  flag.cChildren = 1;
  TreeView_SetItem(tree, &flag);
  // Opening a puts kid in the second row and pushes b to the third. While a is closed, the same
  // point belongs to b.
  TreeView_Expand(tree, a, TVE_EXPAND);
  const int pitch = static_cast<int>(tv->rowHeight + 2);
  TVHITTESTINFO info{{4, pitch + 1}, 0, nullptr};
  EXPECT_EQ(TreeView_HitTest(tree, &info), kid);
  // Three rows are shown, so ten pitches down lies below the last one.
  info = {{4, pitch * 10}, 0, nullptr};
  EXPECT_EQ(TreeView_HitTest(tree, &info), nullptr);
  EXPECT_EQ(info.flags, UINT{TVHT_NOWHERE});
}

}  // namespace
