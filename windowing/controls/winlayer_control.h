#pragma once
// Controls of dialogs: the arguments of the control makers and the registry through which each
// kind of control plugs into the factory. Main thread only.
//
// A control is a window record (WinLayerWindow) in the handle table like any view; its
// `control` member, a WinLayerControl (winlayer_window.h), says how it answers messages, texts
// and styles.

#include <string>

#include "windowing/system/winlayer_types.h"
#include "windowing/windows/winlayer_window.h"

// What a maker is asked to make. x, y, w, h are resource units before the layout transform;
// makers convert them with WINLAYER_Internal_MakeCoords.
struct WinLayerMakeArgs {
  HWND owner = nullptr;  // the view the control goes into (the layout parameters' owner)
  const char* text = nullptr;
  int id = 0;
  const char* className = nullptr;
  int style = 0;
  int x = 0, y = 0, w = 0, h = 0;
  int exStyle = 0;
  int flag = 0;  // the default-button flag of a push button, the alignment of a label
};

typedef HWND (*WinLayerClassMaker)(const WinLayerMakeArgs& args);

// Makes controls of this class name (compared without regard to case) from now on; a later
// registration of the same name replaces the maker, a null maker removes it. Besides Win32 class
// names the factory asks for the kinds "__WINLAYER_BUTTON" (push button; flag: default),
// "__WINLAYER_EDIT",
// "__WINLAYER_LABEL" (flag: alignment), "__WINLAYER_COMBO" and "__WINLAYER_GROUP".
void WINLAYER_Internal_RegisterClassMaker(const char* className, WinLayerClassMaker maker);
// The maker of a class name, or null.
WinLayerClassMaker WINLAYER_Internal_FindClassMaker(const char* className);

// Notifications of a control to its parent's procedure: WM_COMMAND with
// (id & 0xFFFF) | (code << 16) and the control; WM_NOTIFY with the control id, after filling
// the header's hwndFrom, idFrom and code. Nothing for a control without a live parent.
LRESULT WINLAYER_Internal_NotifyCommand(HWND control, int code);
LRESULT WINLAYER_Internal_NotifyParent(HWND control, NMHDR* header, int code);

// Control font sizes by the dialog scale. 0 means the toolkit's default size.
enum class WinLayerFontKind {
  Text,           // buttons, labels, statics, edit fields, drop-down lists
  EditableCombo,  // editable combo boxes
  Group,          // group boxes, tab controls
  List,           // list views, list boxes, tree views
};
int WINLAYER_Internal_ControlFontPoints(WinLayerFontKind kind, double scale, bool noSmallFont);
// The size for a control made now, by the current layout parameters and owner.
int WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind kind);
