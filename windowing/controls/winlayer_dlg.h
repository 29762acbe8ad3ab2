#pragma once
// Dialogs from resources: the resource records and dialog creation (winlayer_dlgres.h), the
// layout parameters and the walk over a resource's control list that makes the controls.
// Main thread only.

#include "windowing/system/winlayer_types.h"
#include "windowing/windows/winlayer_dlgres.h"

// One entry of a dialog resource's control list.
struct WINLAYER_DialogItemTemplate {
  const char* idleft;  // a kind tag ("__WINLAYER_BUTTON", ...) or a generic control's text
  int flag;            // default button / label alignment / generic control id
  const char* sclass;  // caption, or a generic control's class name
  int idOrStyle;       // control id, or a generic control's style
  int x, y, w, h;
  int styleOrExStyle;  // style, or a generic control's extended style
};

typedef HWND (*WINLAYER_CustomControlCreator)(HWND owner, const char* text, int id,
                                              const char* className, int style, int x, int y, int w,
                                              int h);

// Layout parameters the control makers read; a scale of 0 means the dialog's own scale.
// doauto moves a control right by as much as the one before it on its line grew; dosizetofit
// fits labels and buttons to their texts.
void WINLAYER_MakeSetCurParms(float xscale, float yscale, float xtrans, float ytrans, HWND parent,
                              bool doauto, bool dosizetofit);
void WINLAYER_GenerateDialogFromList(const WINLAYER_DialogItemTemplate* list, int count);
// Any control by class name (registered custom creators first); null for an unknown class.
HWND WINLAYER_MakeControl(const char* text, int id, const char* className, int style, int x, int y,
                          int w, int h, int exstyle);
void WINLAYER_RegisterCustomControlCreator(WINLAYER_CustomControlCreator creator);
void WINLAYER_UnregisterCustomControlCreator(WINLAYER_CustomControlCreator creator);

// ---- pure steps, shared with the toolkit half and tests ------------------------------------

// A resource rectangle in the owner's coordinates, by the current layout parameters: y-down
// from the top in a flipped owner, else the lower edge y-up (the rectangle's top). wantAuto
// applies the auto-right rule; unscaledHeight keeps h as given.
RECT WINLAYER_Internal_MakeCoords(int x, int y, int w, int h, bool wantAuto = false,
                                  bool unscaledHeight = false);
