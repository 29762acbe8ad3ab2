#pragma once
// Dialogs from resources: the resource records, the no-resource frame ids, dialog scaling, the
// layout parameters and the walk over a resource's control list. Main thread only.

#include <cstdint>

#include "windowing/winlayer_types.h"

// Dialog resource flags.
enum : uint32_t {
  WINLAYER_DLG_CHILD = 1,
  WINLAYER_DLG_RESIZABLE = 2,
  WINLAYER_DLG_FLIPPED = 4,
  WINLAYER_DLG_NOSIZETOFIT = 8,
  WINLAYER_DLG_OPAQUE = 16,
  WINLAYER_DLG_DROPTARGET = 32,
  WINLAYER_DLG_SCALED = 128,
};

// Top-level frame style bits.
enum : unsigned {
  WINLAYER_FRAME_TITLED = 1,
  WINLAYER_FRAME_CLOSABLE = 2,
  WINLAYER_FRAME_MINIATURIZABLE = 4,
  WINLAYER_FRAME_RESIZABLE = 8,
};

struct WINLAYER_DialogResourceIndex {
  uint64_t resid;
  const char* title;  // or null
  uint32_t flags;
  void (*createFunc)(HWND, int);  // builds the dialog's controls inside the new view
  int32_t width;                  // in dialog units (points before scaling)
  int32_t height;
  WINLAYER_DialogResourceIndex* _next;
};

// Filled by static initialisation of the program's resource files.
extern WINLAYER_DialogResourceIndex* WINLAYER_curmodule_dialogresource_head;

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

// Top-level dialog (its content view) or a child dialog inside parent; null when the id is not
// in the list. The procedure receives WM_INITDIALOG before this returns.
HWND WINLAYER_CreateDialog(WINLAYER_DialogResourceIndex* head, uint64_t resid, HWND parent,
                           DLGPROC dlgproc, LPARAM param);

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

// The dialog dpi of an owner view (its own when set, else the style's choice, else 256).
int WINLAYER_osx_dialog_scaling(HWND owner);
constexpr double WINLAYER_DpiToScale(int dpi) {
  return dpi * 0.006640625;
}
// Bits 8 to 11 choose the dialog dpi (1, 2, 3: 290, 346, 211; otherwise 256).
extern int g_winlayer_osx_style;

// ---- pure steps, shared with the toolkit half and tests ------------------------------------

struct WinLayerDialogPlan {
  const WINLAYER_DialogResourceIndex* resource = nullptr;  // null: no resource
  unsigned frameStyle = 0;  // forced top-level style of a no-resource id
  bool forceTopLevel = false;
  bool found = false;  // false: the create call gives null
};
WinLayerDialogPlan WINLAYER_Internal_PlanDialog(const WINLAYER_DialogResourceIndex* head,
                                                uint64_t resid);

// The content size of a resource at a dpi: scaled under WINLAYER_DLG_SCALED, each axis
// rounded as floor(v + 0.5).
SIZE WINLAYER_Internal_DialogContentSize(const WINLAYER_DialogResourceIndex& res, int dpi);

// A resource rectangle in the owner's coordinates, by the current layout parameters: y-down
// from the top in a flipped owner, else the lower edge y-up (the rectangle's top). wantAuto
// applies the auto-right rule; unscaledHeight keeps h as given.
RECT WINLAYER_Internal_MakeCoords(int x, int y, int w, int h, bool wantAuto = false,
                                  bool unscaledHeight = false);
