#pragma once
// Dialog controls: the makers (between WINLAYER_MakeSetCurParms and the end of a dialog's
// creation) and the functions that read and drive buttons, text fields, combo boxes, tab
// controls and progress bars. Main thread only.

#include "windowing/system/winlayer_types.h"

// ---- makers: each answers the control made, or null ----------------------------------------
HWND WINLAYER_MakeButton(bool isDefault, const char* text, int id, int x, int y, int w, int h,
                         int style);
HWND WINLAYER_MakeEditField(int id, int x, int y, int w, int h, int style);
// alignment < 0 left, 0 centred, > 0 right.
HWND WINLAYER_MakeLabel(int alignment, const char* text, int id, int x, int y, int w, int h,
                        int style);
HWND WINLAYER_MakeCheckBox(const char* text, int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeCombo(int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeListBox(int id, int x, int y, int w, int h, int style);
HWND WINLAYER_MakeGroupBox(const char* text, int id, int x, int y, int w, int h, int style);

bool WINLAYER_IsGroupBox(HWND hwnd);  // a group box, not an etched line or frame
bool WINLAYER_IsButton(HWND hwnd);    // a button of the layer (push, check, radio)

// WM_DRAWITEM's record for an owner-drawn button (control type 4).
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

// ---- buttons ---------------------------------------------------------------------------------
// state: bit 1 mixed, else bit 0 on. TRUE for a button.
BOOL CheckDlgButton(HWND hwnd, int id, int state);
int IsDlgButtonChecked(HWND hwnd, int id);  // 2 mixed, 1 on, 0 off or no button
// The id of the default button among the views of the window; 0 for none (or, with
// onlyEnabled, a disabled one).
int WINLAYER_GetDefaultButtonID(HWND hwnd, bool onlyEnabled);

// ---- combo boxes (h the dialog, id the control; id 0: h itself) ----------------------------
// pos -1000 appends (in sorted place with style 0x100); answers the position, -1 without a
// combo box.
int WINLAYER_CB_InsertString(HWND h, int id, int pos, const char* text);
int WINLAYER_CB_AddString(HWND h, int id, const char* text);
void WINLAYER_CB_DeleteString(HWND h, int id, int i);
int WINLAYER_CB_GetNumItems(HWND h, int id);
int WINLAYER_CB_GetCurSel(HWND h, int id);          // -1 for none
void WINLAYER_CB_SetCurSel(HWND h, int id, int i);  // out of range: no selection
// With buf: the entry into len bytes (cut on a whole UTF-8 character), answer 1; without: its
// byte length + 64; -1 for no control or entry.
int WINLAYER_CB_GetItemText(HWND h, int id, int i, char* buf, int len);
LPARAM WINLAYER_CB_GetItemData(HWND h, int id, int i);
void WINLAYER_CB_SetItemData(HWND h, int id, int i, LPARAM value);
int WINLAYER_CB_FindString(HWND h, int id, int start, const char* text, bool exact);
void WINLAYER_CB_Empty(HWND h, int id);

// ---- trackbars ----------------------------------------------------------------------------
int WINLAYER_TB_GetPos(HWND h, int id);
void WINLAYER_TB_SetPos(HWND h, int id, int pos);
void WINLAYER_TB_SetRange(HWND h, int id, int minimum, int maximum);
void WINLAYER_TB_SetTic(HWND h, int id, int pos);

// ---- tab controls -------------------------------------------------------------------------
struct TCITEM {
  UINT mask;  // 1: pszText holds the label
  DWORD dwState;
  DWORD dwStateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
int TabCtrl_GetItemCount(HWND tab);
// At min(index, count) (0 for a negative index), without a selection notice; -1 without a
// text.
int TabCtrl_InsertItem(HWND tab, int index, const TCITEM* item);
BOOL TabCtrl_DeleteItem(HWND tab, int index);
int TabCtrl_GetCurSel(HWND tab);  // 0 when none
// The previous selection (-1 for no tab control); a valid index selects and notifies.
int TabCtrl_SetCurSel(HWND tab, int index);
// Window rectangle to display area (larger false) and back.
BOOL TabCtrl_AdjustRect(HWND tab, BOOL larger, RECT* r);

// ---- dialog items -------------------------------------------------------------------------
void SetDlgItemInt(HWND hwnd, int id, int value, BOOL isSigned);
int GetDlgItemInt(HWND hwnd, int id, BOOL* ok, BOOL isSigned);
bool WINLAYER_IsStaticText(HWND hwnd);  // a label: neither editable nor selectable

// ---- views ---------------------------------------------------------------------------------
// A half-transparent grey rectangle over the window (r in its client coordinates; a null
// window: screen coordinates), kept in *slot between calls; a null r removes it.
void WINLAYER_DrawFocusRect(HWND hwnd, const RECT* r, void** slot);
// The size a control would take fitted to its content, as {0, 0, width, height}.
void WINLAYER_GetDesiredControlSize(HWND hwnd, RECT* r);
// Text fields and combo boxes of the view (or the control itself) offer no editing menu.
void WINLAYER_DisableContextMenu(HWND hwnd, bool disable);
// Minimises every window of the application.
void WINLAYER_HideApp();
