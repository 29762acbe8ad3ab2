// List views and list boxes without a display: rows, selection, sorting, owner data, list-box
// messages, columns and looks, with the parent's notices recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windowing/controls/winlayer_controls_test_util.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

using Strings = std::vector<std::string>;

// Each text is inserted at index 1000. A sorting style overrides that index, while without one an
// index past the end simply appends, so the third case keeps its insertion order.
TEST(ListViewRows, SortedInsertPlacesTextsByByteOrder) {
  struct Case {
    LONG style;
    int lbMode;
    Strings inserted;
    Strings expected;
  };
  // Byte order puts capitals first: "B" is 0x42 and "a" is 0x61, so "B" leads the ascending list
  // and ends the descending one. Equal texts stay as separate rows.
  const Case cases[] = {
      {LVS_SORTASCENDING, 0, {"c", "a", "b", "B", "a"}, {"B", "a", "a", "b", "c"}},
      {LVS_SORTDESCENDING, 0, {"c", "a", "b", "B"}, {"c", "b", "a", "B"}},
      {0, 0, {"c", "a", "b"}, {"c", "a", "b"}},
      // A list box sorts through its own add message only; style 0x10 there draws rows.
      {LBS_OWNERDRAWFIXED, 1, {"c", "a", "b"}, {"c", "a", "b"}},
  };
  for (const Case& c : cases) {
    ControlParent parent;
    HWND list = MakeTestList(parent, c.style, c.lbMode);
    for (const auto& t : c.inserted) Insert(list, 1000, t.c_str());
    EXPECT_EQ(Texts(list), c.expected) << "style " << c.style;
  }
}

TEST(ListViewRows, SortedListBoxAddsAtTheSortedPlace) {
  ControlParent parent;
  HWND box = MakeTestList(parent, LBS_SORT, 1);
  for (const char* t : {"m", "c", "x", "a", "m"}) {
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  EXPECT_EQ(Texts(box), (Strings{"a", "c", "m", "m", "x"}));
  // The answer is the row where the text landed, not the last row: "d" goes between "c" at 1 and
  // the first "m", so it is 2.
  EXPECT_EQ(SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("d")), 2);
}

// Selection and focus belong to rows, not to indexes, so each insert or delete has to shift them.
// Here "c" is followed from row 2 to 3, back to 2, and then out of the list.
TEST(ListViewRows, InsertAndDeleteMoveTheSelectionWithItsRows) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  for (const char* t : {"a", "b", "c", "d"}) Insert(list, 1000, t);
  Select(list, 2);
  Insert(list, 0, "new");
  EXPECT_EQ(Selected(list), (std::vector<int>{3}));
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 3);
  // Row 1 is now "a", and selecting it extends the selection to {1, 3}. Deleting row 0 moves both
  // down to {0, 2}; deleting row 2 removes "c" together with its selection, leaving {0}.
  Select(list, 1);
  ListView_DeleteItem(list, 0);
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 2}));
  ListView_DeleteItem(list, 2);
  EXPECT_EQ(Selected(list), (std::vector<int>{0}));
  EXPECT_EQ(ListView_GetSelectedCount(list), 1);
}

// Three inserts are refused: one for a sub-item, one into an owner-data list, which stores no rows
// of its own, and one with a null window. The item count shows that the refused sub-item left no
// row behind.
TEST(ListViewRows, InsertAnswersMinusOneWhenRefused) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  LVITEM sub{};
  sub.mask = LVIF_TEXT;
  sub.iSubItem = 1;
  sub.pszText = const_cast<char*>("x");
  EXPECT_EQ(ListView_InsertItem(list, &sub), -1);
  EXPECT_EQ(ListView_GetItemCount(list), 0);
  EXPECT_EQ(Insert(list, 0, "first"), 0);

  HWND owner = MakeTestList(parent, LVS_OWNERDATA, 0, 8);
  EXPECT_EQ(Insert(owner, 0, "x"), -1);
  EXPECT_EQ(Insert(nullptr, 0, "x"), -1);
}

TEST(ListViewRows, InsertTakesStateImageAndSelection) {
  ControlParent parent;
  HWND list = MakeTestList(parent, LVS_SINGLESEL);
  Insert(list, 0, "a");
  Select(list, 0);
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.iItem = 1;
  item.pszText = const_cast<char*>("b");
  // The state-image index sits in the bits from 16 up, so 3u << 16 is image 3. stateMask has to
  // name both parts, as it says which bits of state count.
  item.state = LVIS_SELECTED | (3u << 16);
  item.stateMask = LVIS_SELECTED | LVIS_STATEIMAGEMASK;
  EXPECT_EQ(ListView_InsertItem(list, &item), 1);
  EXPECT_EQ(Selected(list), (std::vector<int>{1}));  // single selection: not extended
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_STATEIMAGEMASK), 3 << 16);
}

// Calls every pair equal, so any change of order would come from the sort itself.
int CompareEqual(LPARAM, LPARAM, LPARAM) {
  return 0;
}
// Direction 1 sorts ascending and -1 descending: for params 3 and 1 with -1 the result is -2,
// which puts 3 first. The narrowing to int relies on the params being small.
int CompareParams(LPARAM a, LPARAM b, LPARAM direction) {
  return static_cast<int>((a - b) * direction);
}

// The digit in each text is its param and the letter the insertion order among equal params, so a
// swapped pair shows up as "b" before "a".
TEST(ListViewSorting, IsStableAndKeepsTheSelectionOnItsRows) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  const int params[] = {3, 1, 2, 1, 3, 2};
  const char* texts[] = {"3a", "1a", "2a", "1b", "3b", "2b"};
  for (int i = 0; i < 6; ++i) Insert(list, i, texts[i], params[i]);
  Select(list, 4);  // "3b"
  ListView_SortItems(list, &CompareEqual, 0);
  ListView_SortItems(list, &CompareEqual, 0);
  EXPECT_EQ(Texts(list), (Strings{"3a", "1a", "2a", "1b", "3b", "2b"}));
  // The selected "3b" moves from row 4 to row 5, and the selection mark must follow it as well as
  // the selected state.
  ListView_SortItems(list, &CompareParams, 1);
  EXPECT_EQ(Texts(list), (Strings{"1a", "1b", "2a", "2b", "3a", "3b"}));
  EXPECT_EQ(Selected(list), (std::vector<int>{5}));
  EXPECT_EQ(ListView_GetSelectionMark(list), 5);
  // Descending is not the ascending list reversed: equal params keep their order, so "3a" still
  // comes before "3b" and the selected row ends at 1.
  ListView_SortItems(list, &CompareParams, -1);
  EXPECT_EQ(Texts(list), (Strings{"3a", "3b", "2a", "2b", "1a", "1b"}));
  EXPECT_EQ(Selected(list), (std::vector<int>{1}));
}

// The search begins on the row after the start, wraps at the end and looks at the start row last.
// Case is ignored, but the whole text must match, so "alph" finds nothing.
TEST(ListBoxMessages, FindExactWrapsAndExaminesEveryRowOnce) {
  ControlParent parent;
  HWND box = MakeTestList(parent, 0, 1);
  for (const char* t : {"Alpha", "beta", "Gamma", "alpha"}) {
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  struct Case {
    intptr_t start;
    const char* text;
    LRESULT expected;
  };
  // From row 0, "alpha" finds row 3 first, though row 0 matches too. Start 99 is past the end and
  // searches from the top instead of failing.
  const Case cases[] = {
      {-1, "ALPHA", 0}, {0, "alpha", 3}, {3, "alpha", 0},  // from the last row: wraps
      {2, "gamma", 2},                                     // comes back to the start row
      {3, "ALPHA", 0},  {99, "beta", 1}, {-1, "alph", -1},
  };
  for (const Case& c : cases) {
    // The start travels in an unsigned WPARAM, so -1 arrives as a huge value and has to be read
    // back as signed.
    EXPECT_EQ(SendMessage(box, LB_FINDSTRINGEXACT, static_cast<WPARAM>(c.start),
                          reinterpret_cast<LPARAM>(c.text)),
              c.expected)
        << c.start << " " << c.text;
  }
}

TEST(ListBoxMessages, AnswerTextsDataAndSelection) {
  ControlParent parent;
  HWND box = MakeTestList(parent, 0, 1);
  SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
  SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("three"));
  // Inserting at 1 pushes "three" down to row 2. Index -1 in the next call means append, which
  // gives row 3.
  EXPECT_EQ(SendMessage(box, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("two")), 1);
  EXPECT_EQ(
      SendMessage(box, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("four")),
      3);
  SendMessage(box, LB_INSERTSTRING, 4, 0);  // a row without text
  EXPECT_EQ(SendMessage(box, LB_GETCOUNT, 0, 0), 5);
  // Filled beforehand, so that the empty string checked further down must have been written by the
  // control.
  char buf[64] = "junk";
  EXPECT_EQ(SendMessage(box, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_STREQ(buf, "three");
  // A row without text and a row that does not exist both answer -1 here. LB_GETTEXTLEN tells them
  // apart: 0 for the textless row 4 and -1 for row 5.
  EXPECT_EQ(SendMessage(box, LB_GETTEXT, 4, reinterpret_cast<LPARAM>(buf)), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(SendMessage(box, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(buf)), -1);
  EXPECT_EQ(SendMessage(box, LB_GETTEXTLEN, 1, 0), 3);
  EXPECT_EQ(SendMessage(box, LB_GETTEXTLEN, 4, 0), 0);
  EXPECT_EQ(SendMessage(box, LB_GETTEXTLEN, 5, 0), -1);
  SendMessage(box, LB_SETITEMDATA, 1, 77);
  EXPECT_EQ(SendMessage(box, LB_GETITEMDATA, 1, 0), 77);
  // No error value exists for item data: a row out of range answers 0, the same as a row whose
  // data is 0.
  EXPECT_EQ(SendMessage(box, LB_GETITEMDATA, 9, 0), 0);

  EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), -1);
  SendMessage(box, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(box, LB_GETSEL, 2, 0), 1);
  // LB_SETSEL takes the on/off flag first and the row second, so this selects row 0, not row 1.
  SendMessage(box, LB_SETSEL, 1, 0);  // single selection: replaces row 2
  EXPECT_EQ(SendMessage(box, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 0);
  // An index past the end clears the selection rather than leaving the old one in place.
  SendMessage(box, LB_SETCURSEL, 99, 0);
  EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), -1);
  SendMessage(box, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(Texts(box), (Strings{"two", "three", "four", ""}));
  SendMessage(box, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(box, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(box, 393, 0, 0), 0);
  char name[32];
  GetClassName(box, name, sizeof name);
  EXPECT_STREQ(name, "SysListView32_LB");
  GetClassName(MakeTestList(parent, 0, 0, 8), name, sizeof name);
  EXPECT_STREQ(name, "SysListView32");
  GetClassName(MakeTestTree(parent), name, sizeof name);
  EXPECT_STREQ(name, "SysTreeView32");
}

TEST(ListViewState, SelectAllAndNoneNoticeEachChangedRowOnce) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  for (const char* t : {"a", "b", "c", "d"}) Insert(list, 1000, t);
  // Rows 1 and 3 are selected so that clearing all four changes just two of them. The notices from
  // this setup are dropped before counting.
  Select(list, 1);
  Select(list, 3);
  parent.notes.clear();
  // Index -1 addresses all rows. Rows that already have the wanted state send nothing, hence two
  // notices for the clearing and four for the selecting.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  auto notes = parent.Notes(LVN_ITEMCHANGED);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].item, 1);
  EXPECT_EQ(notes[1].item, 3);
  EXPECT_TRUE(Selected(list).empty());
  parent.notes.clear();
  ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(parent.Notes(LVN_ITEMCHANGED).size(), 4u);
  EXPECT_EQ(parent.Notes(LVN_ITEMCHANGED)[0].newState, UINT{LVIS_SELECTED});
}

TEST(ListViewState, ANoticeHandlerChangingTheSelectionGetsNoNestedNotice) {
  ControlParent parent;
  HWND list = MakeTestList(parent, LVS_SINGLESEL);
  for (const char* t : {"a", "b", "c"}) Insert(list, 1000, t);
  // Selecting from inside the handler changes row 0 to row 2 while the first notice is still being
  // delivered. The change takes effect, but a notice for it would raise the count above one.
  parent.answer = [&](UINT msg, NMHDR* h, LPARAM) -> LRESULT {
    if (msg == WM_NOTIFY && h->code == LVN_ITEMCHANGED) Select(list, 2);
    return 0;
  };
  Select(list, 0);
  EXPECT_EQ(parent.Notes(LVN_ITEMCHANGED).size(), 1u);
  EXPECT_EQ(Selected(list), (std::vector<int>{2}));
  parent.answer = nullptr;
  parent.notes.clear();
  Select(list, 2);  // no change: no notice
  EXPECT_TRUE(parent.Notes(LVN_ITEMCHANGED).empty());
}

// The style must be looked up at each selection, not kept from creation. The two rows selected
// before the switch are replaced by the next selection.
TEST(ListViewState, AStyleWrittenLaterDecidesHowSelectingExtends) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  for (const char* t : {"a", "b", "c"}) Insert(list, 1000, t);
  Select(list, 0);
  Select(list, 1);
  EXPECT_EQ(Selected(list), (std::vector<int>{0, 1}));
  SetWindowLong(list, GWL_STYLE, LVS_SINGLESEL);
  // The low 16 bits hold the styles that belong to the control; the general window styles lie
  // above them.
  EXPECT_EQ(GetWindowLong(list, GWL_STYLE) & 0xFFFF, LVS_SINGLESEL);
  Select(list, 2);
  EXPECT_EQ(Selected(list), (std::vector<int>{2}));
}

// Row 3 is selected first and row 1 last, so both are selected but only row 1 has the focus. The
// state values below show this: 3 has both bits, 1 just the selected one.
TEST(ListViewState, NextItemFlags) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  for (const char* t : {"a", "b", "c", "d"}) Insert(list, 1000, t);
  Select(list, 3);
  Select(list, 1);
  struct Case {
    int start, flags, expected;
  };
  // Flag 1 walks the selected rows strictly after the start: -1 gives 1, 1 gives 3, 3 gives -1.
  // Flag 2 finds the focused row. Flags 3 and 0 answer -1, even though row 1 is both selected and
  // focused.
  const Case cases[] = {{-1, 1, 1}, {1, 1, 3}, {3, 1, -1}, {-1, 2, 1}, {-1, 3, -1}, {-1, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListView_GetNextItem(list, c.start, c.flags), c.expected)
        << c.start << " " << c.flags;
  }
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED), 3);
  EXPECT_EQ(ListView_GetItemState(list, 3, LVIS_SELECTED | LVIS_FOCUSED), 1);
}

TEST(ListViewTexts, CutOnAWholeUtf8Character) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  Insert(list, 0, "ab\xC3\xA9z");  // "abéz"
  // The size counts the terminator, so 4 leaves three bytes: "a", "b" and half of the two-byte
  // "é", which is dropped. Size 5 fits it whole, and size 1 has room for the terminator alone.
  EXPECT_EQ(Text(list, 0, 0, 4), "ab");
  EXPECT_EQ(Text(list, 0, 0, 5), "ab\xC3\xA9");
  EXPECT_EQ(Text(list, 0, 0, 1), "");
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH;
  c.cx = 50;
  ListView_InsertColumn(list, 1, &c);
  ListView_SetItemText(list, 0, 1, "\xE2\x82\xAC\xE2\x82\xAC");  // "€€"
  // Five usable bytes hold one three-byte "€"; the two bytes left over cannot hold the second and
  // stay unused.
  EXPECT_EQ(Text(list, 0, 1, 6), "\xE2\x82\xAC");
  ListView_SetItemText(list, 0, 5, "beyond the columns");
  EXPECT_EQ(Text(list, 0, 5), "");
}

TEST(ListViewOwnerData, TextsComeOnlyFromTheParent) {
  ControlParent parent;
  // Static, so that the lambda can use it without a capture and the pointer handed to the list
  // outlives the handler call.
  static const char kShared[] = "shared text";
  parent.answer = [](UINT msg, NMHDR* h, LPARAM lParam) -> LRESULT {
    if (msg != WM_NOTIFY || h->code != LVN_GETDISPINFO) return 0;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    // A parent may answer in two ways, and both must work: point pszText at its own storage, as
    // for row 1, or write into the buffer it was given, within cchTextMax.
    if (info->item.iItem == 1) {
      info->item.pszText = const_cast<char*>(kShared);
    } else {
      std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "row %d/%d",
                    info->item.iItem, info->item.iSubItem);
    }
    info->item.lParam = 100 + info->item.iItem;
    return 0;
  };
  HWND list = MakeTestList(parent, LVS_OWNERDATA);
  ListView_SetItemCount(list, 3);
  EXPECT_EQ(ListView_GetItemCount(list), 3);
  ListView_SetItemText(list, 0, 0, "ignored");
  EXPECT_EQ(Text(list, 0), "row 0/0");
  EXPECT_EQ(Text(list, 1), "shared text");
  // Row 3 is past the count of 3. The handler would have made up a text for it, so the empty
  // result shows that the range is checked first.
  EXPECT_EQ(Text(list, 3), "");
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = 2;
  ASSERT_TRUE(ListView_GetItem(list, &item));
  EXPECT_EQ(item.lParam, 102);
  // The list holds no rows to reorder, so sorting leaves the parent's order alone.
  ListView_SortItems(list, &CompareParams, -1);
  EXPECT_EQ(Text(list, 0), "row 0/0");
  Select(list, 2);
  // Shrinking the count to 2 removes row 2, and its selection must go with it.
  ListView_SetItemCount(list, 2);
  EXPECT_TRUE(Selected(list).empty());
}

// A cell's image value is one-based, with 0 for none. A state image is already counted that way,
// so 2 stays 2, while a small-image index is zero-based, so iImage 4 becomes 5.
TEST(ListViewCells, ShowStatusImagesOnlyInStatusCells) {
  ControlParent parent;
  HWND list = MakeTestList(parent, LVS_REPORT);
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH;
  c.cx = 80;
  ListView_InsertColumn(list, 1, &c);
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.pszText = const_cast<char*>("Fuzz");
  item.state = 2u << 16;
  item.stateMask = LVIS_STATEIMAGEMASK;
  ListView_InsertItem(list, &item);
  ListView_SetItemText(list, 0, 1, "loud");
  item = {};
  item.mask = LVIF_IMAGE;
  item.iSubItem = 1;
  item.iImage = 4;
  ListView_SetItem(list, &item);
  auto& view = ControlOf<WinLayerListView>(list);
  auto value = [&](int column) { return WinLayerListCellValueAt(RecordOf(list), view, 0, column); };
  const auto images = reinterpret_cast<HIMAGELIST>(uintptr_t{0x1000});  // never drawn here

  EXPECT_EQ(value(0).text, "Fuzz");
  EXPECT_EQ(value(0).image, 0);  // no image list yet
  ListView_SetImageList(list, images, LVSIL_STATE);
  EXPECT_EQ(value(0).image, 2);
  EXPECT_EQ(value(1).text, "loud");
  EXPECT_EQ(value(1).image, 0);  // sub-item images off: no status cell there
  // A sub-item shows its image only with both this style and a small image list; the texts are
  // there either way.
  ListView_SetExtendedListViewStyleEx(list, LVS_EX_SUBITEMIMAGES, LVS_EX_SUBITEMIMAGES);
  ListView_SetImageList(list, images, LVSIL_SMALL);
  EXPECT_EQ(value(1).image, 5);
  // Column 0 has no image now either: the state list set earlier does not come back when the small
  // list is taken away.
  ListView_SetImageList(list, nullptr, LVSIL_SMALL);
  EXPECT_EQ(value(0).image, 0);
}

// The list type decides which field the parent is asked for and which one is used. The handler
// fills in both, state 3 and iImage 6, so a result of 3 or 7 shows which was read.
TEST(ListViewCells, OwnerDataStatusImagesComeFromTheParentsAnswer) {
  struct Case {
    int type;
    UINT askedFor;
    int want;
  };
  const Case cases[] = {{LVSIL_STATE, LVIF_TEXT | LVIF_STATE, 3},
                        {LVSIL_SMALL, LVIF_TEXT | LVIF_IMAGE, 7}};
  for (const Case& c : cases) {
    ControlParent parent;
    UINT asked = 0;
    parent.answer = [&](UINT msg, NMHDR* h, LPARAM lParam) -> LRESULT {
      if (msg != WM_NOTIFY || h->code != LVN_GETDISPINFO) return 0;
      auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
      // Kept so that the test can check that the list asks for the text plus the one field it
      // needs, not for both kinds of image.
      asked = info->item.mask;
      info->item.pszText = const_cast<char*>("from the parent");
      info->item.state = 3u << 16;
      info->item.iImage = 6;
      return 0;
    };
    HWND list = MakeTestList(parent, LVS_OWNERDATA | LVS_REPORT);
    ListView_SetItemCount(list, 2);
    ListView_SetImageList(list, reinterpret_cast<HIMAGELIST>(uintptr_t{0x1000}), c.type);
    const WinLayerListCellValue v =
        WinLayerListCellValueAt(RecordOf(list), ControlOf<WinLayerListView>(list), 1, 0);
    EXPECT_EQ(v.text, "from the parent");
    EXPECT_EQ(v.image, c.want);
    EXPECT_EQ(asked, c.askedFor);
  }
}

TEST(ListViewColumns, WidthsOrderAndSortIndicators) {
  ControlParent parent;
  HWND list = MakeTestList(parent, LVS_REPORT);
  LVCOLUMN c{};
  c.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
  c.cx = 60;
  c.fmt = LVCFMT_RIGHT;
  c.pszText = const_cast<char*>("Size");
  // The test list starts with one column, so index 5 is cut back to 1. Inserting "Name" at 0 then
  // pushes "Size" on to index 2, where it is read back below.
  EXPECT_EQ(ListView_InsertColumn(list, 5, &c), 1);  // beyond the end appends
  c.pszText = const_cast<char*>("Name");
  EXPECT_EQ(ListView_InsertColumn(list, 0, &c), 0);
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 3);

  // Room for two characters and the terminator, so "Size" must come back as "Si" without
  // overrunning the array.
  char title[3] = {};
  LVCOLUMN get{};
  get.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
  get.pszText = title;
  get.cchTextMax = sizeof title;
  ASSERT_TRUE(ListView_GetColumn(list, 2, &get));
  EXPECT_STREQ(title, "Si");
  EXPECT_EQ(get.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(get.cx, 60);

  // A width of 0 is stored as it is, and the column still takes a new width afterwards.
  ListView_SetColumnWidth(list, 1, 0);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 0);
  ListView_SetColumnWidth(list, 1, 40);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 40);

  int order[3] = {};
  ASSERT_TRUE(ListView_GetColumnOrderArray(list, 3, order));
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{0, 1, 2}));
  const int wanted[3] = {2, 0, 1};  // column 0 shown last
  ASSERT_TRUE(ListView_SetColumnOrderArray(list, 3, wanted));
  ASSERT_TRUE(ListView_GetColumnOrderArray(list, 3, order));
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));
  // An array of 2 does not match the three columns, so the call is refused.
  EXPECT_FALSE(ListView_GetColumnOrderArray(list, 2, order));

  HDITEM h{HDI_FORMAT, HDF_SORTDOWN};
  ASSERT_TRUE(Header_SetItem(list, 1, &h));
  HDITEM back{HDI_FORMAT, 0};
  ASSERT_TRUE(Header_GetItem(list, 1, &back));
  EXPECT_EQ(back.fmt, HDF_SORTDOWN);
  EXPECT_FALSE(Header_GetItem(list, 3, &back));
  // Two columns remain after this, so index 2, valid until now, is refused by the next call.
  EXPECT_TRUE(ListView_DeleteColumn(list, 0));
  EXPECT_FALSE(ListView_DeleteColumn(list, 2));
}

// Three sources are tried for each colour in turn: the parent's custom-draw answer, the selection
// colours, and the list's own. Text and background are settled separately, so one cell may mix
// sources.
TEST(ListViewLooks, CustomDrawThenSelectionColoursThenTheListsOwn) {
  ControlParent parent;
  HWND list = MakeTestList(parent, 0);
  for (const char* t : {"a", "b"}) Insert(list, 1000, t, 40);
  parent.answer = [](UINT msg, NMHDR* h, LPARAM lParam) -> LRESULT {
    if (msg != WM_NOTIFY || h->code != NM_CUSTOMDRAW) return 0;
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    EXPECT_EQ(draw->nmcd.dwDrawStage, 0x10001u);
    EXPECT_EQ(draw->nmcd.lItemlParam, 40);
    // Only the text colour of row 0 is changed. Its background therefore still comes from the
    // selection colours, and row 1 gets nothing from the parent.
    if (draw->nmcd.dwItemSpec == 0) draw->clrText = 0x112233;
    return 0;
  };
  // The order is background then text for a focused list, followed by the same pair for an
  // unfocused one, as the checks below read them.
  const COLORREF sel[4] = {0xA00000, 0xA10000, 0xB00000, 0xB10000};
  ListView_SetSelColors(list, sel, 4);
  ListView_SetTextColor(list, 0x00FF00);
  Select(list, 0);
  Select(list, 1);
  auto look = [&](int row, bool focused) {
    return WinLayerListCellLook(RecordOf(list), ControlOf<WinLayerListView>(list), row, 0, focused);
  };
  EXPECT_EQ(look(0, true).text, 0x112233u);  // the parent's colour wins
  EXPECT_EQ(look(0, true).back, 0xA00000u);
  EXPECT_EQ(look(1, true).text, 0xA10000u);
  EXPECT_EQ(look(1, false).text, 0xB10000u);
  EXPECT_EQ(look(1, false).back, 0xB00000u);
  // With the selection gone, the list's own text colour shows through, and hasBack is false
  // because no source gives a background.
  Select(list, 1, false);
  EXPECT_EQ(look(1, true).text, 0x00FF00u);
  EXPECT_FALSE(look(1, true).hasBack);
}

}  // namespace
