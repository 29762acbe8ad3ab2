// List views without a display: hit testing and the mouse, with the parent's notices recorded.
#include <gtest/gtest.h>

#include <vector>

#include "tests/windowing/controls/winlayer_controls_test_util.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_msg.h"

namespace {
// Probe points come from the control's own header height and row pitch, so the expectations hold
// whatever those measure. Row k starts at header + k * pitch and is one pitch high.
TEST(ListViewHitTest, FlagsAroundAndOnRows) {
  ControlParent parent;
  HWND list = MakeTestList(parent, LVS_REPORT);
  for (const char* t : {"a", "b", "c"}) Insert(list, 1000, t);
  auto* rec = &ControlOf<WinLayerListView>(list);
  const double header = rec->ViewHeaderHeight();
  const double pitch = rec->RowPitch();
  struct Case {
    int x, y;
    UINT flags;
    int item;
  };
  // header + pitch * 1.5 is the middle of row 1, the one case that names a row. The other four
  // leave the rows by one side each and expect -1; y = 2 lies in the header, which counts as
  // above.
  const Case cases[] = {
      {10, static_cast<int>(header + pitch * 1.5), LVHT_ONITEMLABEL, 1},
      {10, 2, LVHT_ABOVE, -1},
      {-5, static_cast<int>(header + 1), LVHT_TOLEFT, -1},
      {500, static_cast<int>(header + 1), LVHT_TORIGHT, -1},
      {10, 1000, LVHT_BELOW, -1},
  };
  for (const Case& c : cases) {
    LVHITTESTINFO info{{c.x, c.y}, 0, 0, 0};
    EXPECT_EQ(ListView_HitTest(list, &info), c.item) << c.x << "," << c.y;
    EXPECT_EQ(info.flags, c.flags) << c.x << "," << c.y;
  }
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list, 1, &r, 0));
  EXPECT_EQ(r.top, static_cast<int>(header + pitch));
  EXPECT_EQ(r.bottom - r.top, static_cast<int>(pitch));
  EXPECT_TRUE(ListView_GetItemRect(list, 3, &r, 0));  // one past the end is allowed
  EXPECT_FALSE(ListView_GetItemRect(list, 4, &r, 0));
}

// The tests call the mouse handlers directly on the record and control behind the list, so no real
// event is needed. Each row carries param 50, which the click test reads back from the notice.
class ListMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    list = MakeTestList(parent, 0);
    for (const char* t : {"a", "b", "c", "d"}) Insert(list, 1000, t, 50);
    rec = &RecordOf(list);
    lv = &ControlOf<WinLayerListView>(list);
  }
  // Aims at the vertical middle of a row: At(2) gives header + 2.5 * pitch. The row is not checked
  // against the item count.
  WinLayerListMouse At(int row) const {
    WinLayerListMouse m;
    m.x = 10;
    m.y = lv->ViewHeaderHeight() + lv->RowPitch() * (row + 0.5);
    return m;
  }
  ControlParent parent;
  HWND list = nullptr;
  WinLayerWindow* rec = nullptr;
  WinLayerListView* lv = nullptr;
};

TEST_F(ListMouse, DragSendsBeginDragOnceAndButtonUpInsteadOfAClick) {
  WinLayerListMouse m = At(2);
  WinLayerListMouseDown(*rec, *lv, m);
  // Six moves of 3 take the pointer 18 below the press. The begin notice must name the pressed row
  // 2 wherever the pointer is by then, and moves five and six must not repeat it.
  for (int i = 0; i < 6; ++i) {
    m.y += 3;
    WinLayerListMouseDragged(*rec, *lv, m);
  }
  WinLayerListMouseUp(*rec, *lv, m);
  auto begins = parent.Notes(LVN_BEGINDRAG);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].item, 2);
  EXPECT_EQ(begins[0].subItem, 0);
  EXPECT_EQ(Selected(list), (std::vector<int>{2}));
  EXPECT_TRUE(parent.Notes(NM_CLICK).empty());
  EXPECT_EQ(parent.Messages(WM_MOUSEMOVE).size(), 2u);  // the moves beyond the fourth
  EXPECT_EQ(parent.Messages(WM_LBUTTONUP).size(), 1u);
}

TEST_F(ListMouse, ClickSelectsAndNotifies) {
  WinLayerListMouse m = At(1);
  WinLayerListMouseDown(*rec, *lv, m);
  WinLayerListMouseUp(*rec, *lv, m);
  EXPECT_EQ(Selected(list), (std::vector<int>{1}));
  ASSERT_EQ(parent.Notes(LVN_ITEMCHANGED).size(), 1u);
  EXPECT_EQ(parent.Notes(LVN_ITEMCHANGED)[0].item, 1);
  ASSERT_EQ(parent.Notes(NM_CLICK).size(), 1u);
  EXPECT_EQ(parent.Notes(NM_CLICK)[0].param, 50);
  m.toggle = true;
  // At() returns a fresh event, so toggle has to be set after the assignment. The toggled click
  // then adds row 3 to row 1 instead of replacing it.
  m = At(3), m.toggle = true;
  WinLayerListMouseDown(*rec, *lv, m);
  WinLayerListMouseUp(*rec, *lv, m);
  EXPECT_EQ(Selected(list), (std::vector<int>{1, 3}));
}

TEST_F(ListMouse, RightClickSelectsTheRowThenAsksForAContextMenu) {
  Select(list, 0);
  Select(list, 1);
  parent.notes.clear();
  WinLayerListRightMouseUp(*rec, *lv, At(1));  // already selected: the selection stays
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 1}));
  WinLayerListRightMouseUp(*rec, *lv, At(3));
  EXPECT_EQ(Selected(list), (std::vector<int>{3}));
  ASSERT_EQ(parent.Notes(NM_RCLICK).size(), 2u);
  EXPECT_EQ(parent.Notes(NM_RCLICK)[1].item, 3);
  ASSERT_EQ(parent.Messages(WM_CONTEXTMENU).size(), 2u);
  EXPECT_EQ(parent.Messages(WM_CONTEXTMENU)[0].wParam, reinterpret_cast<WPARAM>(list));

  // The clicks above left two context-menu messages in the record, and the last check expects
  // none.
  parent.notes.clear();
  // A nonzero answer to NM_RCLICK means the parent has dealt with the click, so no WM_CONTEXTMENU
  // follows it.
  parent.answer = [](UINT msg, NMHDR* h, LPARAM) -> LRESULT {
    return msg == WM_NOTIFY && h->code == NM_RCLICK ? 1 : 0;
  };
  WinLayerListRightMouseUp(*rec, *lv, At(2));
  EXPECT_EQ(parent.Notes(NM_RCLICK).size(), 1u);
  EXPECT_TRUE(parent.Messages(WM_CONTEXTMENU).empty());
}

TEST_F(ListMouse, ControlClickIsARightClickWhileEmulationIsOn) {
  WINLAYER_EnableRightClickEmulate(1);
  WinLayerListMouse m = At(2);
  m.control = true;
  WinLayerListMouseDown(*rec, *lv, m);
  // Control is let go before the button, so the release alone looks like a plain left click. The
  // press has already decided that this is a right click.
  m.control = false;
  WinLayerListMouseUp(*rec, *lv, m);
  // The switch takes no window, so it is put back here; left on, it could change control clicks in
  // later tests.
  WINLAYER_EnableRightClickEmulate(0);
  EXPECT_EQ(parent.Notes(NM_RCLICK).size(), 1u);
  EXPECT_TRUE(parent.Notes(NM_CLICK).empty());
  EXPECT_EQ(Selected(list), (std::vector<int>{2}));
}

TEST_F(ListMouse, FastClickColumnsNotifyOnThePress) {
  // Mask 1 takes in the first column, where At() puts the pointer. The double click is then
  // reported on the press, and the release adds no click notice.
  WINLAYER_SetListViewFastClickMask(list, 1);
  WinLayerListMouse m = At(0);
  m.clickCount = 2;
  WinLayerListMouseDown(*rec, *lv, m);
  ASSERT_EQ(parent.Notes(NM_DBLCLK).size(), 1u);
  WinLayerListMouseUp(*rec, *lv, m);
  EXPECT_TRUE(parent.Notes(NM_CLICK).empty());
  EXPECT_TRUE(Selected(list).empty());  // the toolkit's press never ran
}

TEST(ListBoxMouse, SingleSelectionKeepsOnlyTheLastClickedRow) {
  ControlParent parent;
  HWND box = MakeTestList(parent, 0, 1);
  for (const char* t : {"a", "b", "c"})
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  WinLayerWindow* rec = &RecordOf(box);
  WinLayerListView* lv = &ControlOf<WinLayerListView>(box);
  for (int row : {0, 2}) {
    WinLayerListMouse m;
    // Rows start at the top here, with no header to add: row 2 is hit at 2.5 * pitch.
    m.y = lv->RowPitch() * (row + 0.5);
    m.toggle = true;  // no effect without extended selection
    WinLayerListMouseDown(*rec, *lv, m);
    WinLayerListMouseUp(*rec, *lv, m);
  }
  EXPECT_EQ(Selected(box), (std::vector<int>{2}));
  EXPECT_FALSE(parent.Messages(WM_COMMAND).empty());
  // A list box reports the change as a WM_COMMAND with a code, not through the list view's click
  // notice.
  EXPECT_EQ(parent.Messages(WM_COMMAND).back().code, LBN_SELCHANGE);
  EXPECT_TRUE(parent.Notes(NM_CLICK).empty());
}

}  // namespace
