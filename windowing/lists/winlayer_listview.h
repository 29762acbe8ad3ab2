#pragma once
// List views ("SysListView32") and list boxes ("SysListView32_LB"): the records exchanged with
// the parent and the function-style interface. Rows, columns and selection live in plain code
// (winlayer_listview_control.h); the toolkit only shows them. Main thread only.

#include "windowing/controls/winlayer_ctl.h"  // DRAWITEMSTRUCT of owner-drawn list-box rows
#include "windowing/system/winlayer_types.h"

enum : UINT {
  LVIF_TEXT = 1,
  LVIF_IMAGE = 2,
  LVIF_PARAM = 4,
  LVIF_STATE = 8,

  LVIS_SELECTED = 1,
  LVIS_FOCUSED = 2,
  LVIS_STATEIMAGEMASK = 0xFF0000,

  LVNI_SELECTED = 1,
  LVNI_FOCUSED = 2,

  LVCF_FMT = 1,
  LVCF_WIDTH = 2,
  LVCF_TEXT = 4,

  LVCFMT_LEFT = 0,
  LVCFMT_RIGHT = 1,
  LVCFMT_CENTER = 2,

  LVS_REPORT = 0x1,
  LVS_SINGLESEL = 0x4,
  LVS_SORTASCENDING = 0x10,
  LVS_SORTDESCENDING = 0x20,
  LVS_OWNERDATA = 0x1000,
  LVS_NOCOLUMNHEADER = 0x4000,
  LVS_NOSORTHEADER = 0x8000,

  LBS_SORT = 0x2,
  LBS_OWNERDRAWFIXED = 0x10,
  LBS_EXTENDEDSEL = 0x800,

  LVS_EX_GRIDLINES = 1,
  LVS_EX_SUBITEMIMAGES = 2,
  LVS_EX_HEADERDRAGDROP = 16,

  LVHT_NOWHERE = 1,
  LVHT_ONITEMLABEL = 4,
  LVHT_ONITEMSTATEICON = 8,
  LVHT_ABOVE = 16,
  LVHT_BELOW = 32,
  LVHT_TORIGHT = 64,
  LVHT_TOLEFT = 128,

  HDI_FORMAT = 4,
  HDF_SORTDOWN = 0x200,
  HDF_SORTUP = 0x400,

  LVSIL_STATE = 1,
  LVSIL_SMALL = 2,
};

// Notification codes sent as WM_NOTIFY to the list's parent.
enum : int {
  NM_CLICK = -2,
  NM_DBLCLK = -3,
  NM_RCLICK = -5,
  NM_CUSTOMDRAW = -12,
  LVN_ITEMCHANGED = -101,
  LVN_COLUMNCLICK = -108,
  LVN_BEGINDRAG = -109,
  LVN_GETDISPINFO = -150,
};

// List-box messages (sent to the list box itself).
enum : UINT {
  LB_ADDSTRING = 384,
  LB_INSERTSTRING = 385,
  LB_DELETESTRING = 386,
  LB_GETTEXT = 387,
  LB_RESETCONTENT = 388,
  LB_SETSEL = 389,
  LB_SETCURSEL = 390,
  LB_GETSEL = 391,
  LB_GETCURSEL = 392,
  LB_GETTEXTLEN = 394,
  LB_GETCOUNT = 395,
  LB_GETSELCOUNT = 400,
  LB_GETITEMDATA = 409,
  LB_SETITEMDATA = 410,
  LB_FINDSTRINGEXACT = 418,
  WM_SETREDRAW = 11,
};

// List-box notification codes (high word of WM_COMMAND's wParam).
enum : int { LBN_SELCHANGE = 1, LBN_DBLCLK = 2 };

struct LVITEM {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

struct NMLVDISPINFO {
  NMHDR hdr;
  LVITEM item;
};

struct LVCOLUMN {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
};

struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};

// Only the format matters here: the sort indicator of a column header.
struct HDITEM {
  UINT mask;
  int fmt;
};

// NM_CUSTOMDRAW's record: the parent may set clrText (0xFFFFFFFF: none) for the cell.
struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage;  // 0x10001: an item's sub-item about to be drawn
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;  // the row
  UINT uItemState;
  LPARAM lItemlParam;
};
struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
};

typedef int (*PFNLVCOMPARE)(LPARAM a, LPARAM b, LPARAM param);

// ---- rows and selection --------------------------------------------------------------------

int ListView_GetItemCount(HWND list);
// flags LVNI_FOCUSED: the selected row; LVNI_SELECTED: the first selected row after start.
int ListView_GetNextItem(HWND list, int start, int flags);
// The new row's position; -1 when refused (a sub-item other than 0, owner data, no list).
int ListView_InsertItem(HWND list, const LVITEM* item);
BOOL ListView_DeleteItem(HWND list, int index);
void ListView_DeleteAllItems(HWND list);
int ListView_GetItemState(HWND list, int index, UINT mask);
bool ListView_SetItemState(HWND list, int index, UINT state, UINT mask);
// Texts are cut to the caller's capacity on a whole UTF-8 character.
BOOL ListView_GetItem(HWND list, LVITEM* item);
void ListView_GetItemText(HWND list, int index, int subItem, char* buf, int capacity);
BOOL ListView_SetItem(HWND list, const LVITEM* item);
void ListView_SetItemText(HWND list, int index, int subItem, const char* text);
void ListView_RedrawItems(HWND list, int first, int last);
int ListView_GetSelectedCount(HWND list);
int ListView_GetSelectionMark(HWND list);
void ListView_SetItemCount(HWND list, int count);  // owner data only
void ListView_EnsureVisible(HWND list, int index, BOOL partialOk);
void ListView_SortItems(HWND list, PFNLVCOMPARE compare, LPARAM param);

// ---- columns and header --------------------------------------------------------------------

int ListView_InsertColumn(HWND list, int index, const LVCOLUMN* column);
BOOL ListView_DeleteColumn(HWND list, int index);
BOOL ListView_GetColumn(HWND list, int index, LVCOLUMN* column);
BOOL ListView_SetColumn(HWND list, int index, const LVCOLUMN* column);
BOOL ListView_SetColumnWidth(HWND list, int index, int width);
int ListView_GetColumnWidth(HWND list, int index);
BOOL ListView_GetColumnOrderArray(HWND list, int count, int* order);
BOOL ListView_SetColumnOrderArray(HWND list, int count, const int* order);
HWND ListView_GetHeader(HWND list);
int Header_GetItemCount(HWND header);
BOOL Header_GetItem(HWND header, int index, HDITEM* item);
BOOL Header_SetItem(HWND header, int index, const HDITEM* item);
int WINLAYER_GetListViewHeaderHeight(HWND list);

// ---- looks ---------------------------------------------------------------------------------

void ListView_SetExtendedListViewStyleEx(HWND list, UINT mask, UINT style);
void ListView_SetImageList(HWND list, HIMAGELIST images, int type);
void ListView_SetBkColor(HWND list, COLORREF colour);
void ListView_SetTextColor(HWND list, COLORREF colour);
void ListView_SetGridColor(HWND list, COLORREF colour);
void ListView_SetTextBkColor(HWND list, COLORREF colour);
// n colours (black for a null array) of a list or tree view: 0 selection background with the
// focus, 1 its text; 2 and 3 the same without the focus.
void ListView_SetSelColors(HWND control, const COLORREF* colours, int n);
void WINLAYER_SetListViewFastClickMask(HWND list, unsigned mask);

// ---- geometry and hit testing --------------------------------------------------------------

int ListView_HitTest(HWND list, LVHITTESTINFO* info);
int ListView_SubItemHitTest(HWND list, LVHITTESTINFO* info);
BOOL ListView_GetItemRect(HWND list, int index, RECT* r, int code);
BOOL ListView_GetSubItemRect(HWND list, int index, int subItem, int code, RECT* r);
int ListView_GetTopIndex(HWND list);
int ListView_GetCountPerPage(HWND list);
bool ListView_GetScroll(HWND list, POINT* origin);
bool ListView_Scroll(HWND list, int dx, int dy);
