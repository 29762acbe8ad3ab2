#pragma once
// Tree views ("SysTreeView32"): the records exchanged with the parent and the function-style
// interface. Items live in plain code (winlayer_treeview_model.h); the toolkit only shows them.
// An HTREEITEM is a key that is never reused in a run, not an address. Main thread only.

#include <cstdint>

#include "windowing/system/winlayer_types.h"

// The special handles. Both the Win32 values (-0x10000 and on, sign-extended) and the 32-bit
// values 0xFFFF0000 to 0xFFFF0003 name them: on 64 bits these differ.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD)))

enum : UINT {
  TVIF_TEXT = 1,
  TVIF_PARAM = 4,
  TVIF_STATE = 8,
  TVIF_HANDLE = 16,
  TVIF_CHILDREN = 64,

  TVIS_SELECTED = 2,
  TVIS_EXPANDED = 32,

  TVE_COLLAPSE = 1,
  TVE_EXPAND = 2,
  TVE_TOGGLE = 3,

  TVHT_NOWHERE = 1,

  TVS_DISABLEDRAGDROP = 0x10,
};

enum : int {
  TVN_SELCHANGED = -402,
  TVN_ITEMEXPANDING = -405,
  TVN_BEGINDRAG = -407,
};

struct TVITEM {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};

struct TVINSERTSTRUCT {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEM item;
};

struct NMTREEVIEW {
  NMHDR hdr;
  UINT action;
  TVITEM itemOld;
  TVITEM itemNew;
  POINT ptDrag;
};

struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};

HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCT* insert);
HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info);
HTREEITEM TreeView_GetSelection(HWND tree);
void TreeView_SelectItem(HWND tree, HTREEITEM item);
bool TreeView_Expand(HWND tree, HTREEITEM item, UINT code);
// The text is cut to cchTextMax bytes on a whole UTF-8 character.
bool TreeView_GetItem(HWND tree, TVITEM* item);
bool TreeView_SetItem(HWND tree, const TVITEM* item);
void TreeView_DeleteItem(HWND tree, HTREEITEM item);
void TreeView_DeleteAllItems(HWND tree);
void TreeView_EnsureVisible(HWND tree, HTREEITEM item);
HTREEITEM TreeView_GetRoot(HWND tree);
HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item);
HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item);
HTREEITEM TreeView_GetParent(HWND tree, HTREEITEM item);
bool TreeView_SetIndent(HWND tree, int points);
void TreeView_SetBkColor(HWND tree, COLORREF colour);
void TreeView_SetTextColor(HWND tree, COLORREF colour);

// True for the special handles in either form.
bool WINLAYER_IsSpecialTreeHandle(HTREEITEM item);
