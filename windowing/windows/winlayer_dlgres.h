#pragma once
// Dialog resources and the dialogs made from them: the resource records, the no-resource frame
// ids, dialog scaling and the steps that plan a dialog's window. The controls inside are made
// by the makers of winlayer_dlg.h. Main thread only.

#include <cstdint>

#include "windowing/system/winlayer_types.h"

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

// Top-level dialog (its content view) or a child dialog inside parent; null when the id is not
// in the list. The procedure receives WM_INITDIALOG before this returns.
HWND WINLAYER_CreateDialog(WINLAYER_DialogResourceIndex* head, uint64_t resid, HWND parent,
                           DLGPROC dlgproc, LPARAM param);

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
