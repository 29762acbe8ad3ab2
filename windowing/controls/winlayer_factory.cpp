// The dialog control factory: control lists, makers by kind and class name, custom creators.
#include <strings.h>

#include <cstring>
#include <vector>

#include "windowing/controls/winlayer_control.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

// Bits that choose the kind of a "Button" in WINLAYER_MakeControl; the branch taken strips them
// before the style goes on.
constexpr int kGroupBoxBit = 0x20000000;
constexpr int kDefaultButtonBit = 0x10000000;
constexpr int kPushButtonBit = 0x08000000;

// useCount is the number of registrations not yet undone.
struct CustomCreator {
  WINLAYER_CustomControlCreator creator;
  int useCount;
};

// Built on first use, so a creator can be registered even while other files' statics are still
// being set up.
std::vector<CustomCreator>& Creators() {
  static std::vector<CustomCreator> list;
  return list;
}

// Null when no maker is registered for the kind. The coordinates go on unscaled, because the
// makers themselves call WINLAYER_Internal_MakeCoords.
HWND Make(const char* kind, const char* text, int id, int style, int x, int y, int w, int h,
          int flag, int exStyle = 0) {
  WinLayerClassMaker maker = WINLAYER_Internal_FindClassMaker(kind);
  if (!maker) return nullptr;
  return maker(WinLayerMakeArgs{WINLAYER_Internal_MakeOwner(), text, id, kind, style, x, y, w, h,
                                exStyle, flag});
}

// Creators are asked in order of registration and the first handle returned wins. They receive a
// rectangle already in the owner's coordinates, without the auto-right shift.
HWND FromCreators(const char* text, int id, const char* className, int style, int x, int y, int w,
                  int h, int exstyle) {
  const RECT r = WINLAYER_Internal_MakeCoords(x, y, w, h);
  const HWND owner = WINLAYER_Internal_MakeOwner();
  const std::vector<CustomCreator> creators = Creators();  // a creator may register another
  for (const CustomCreator& c : creators) {
    HWND made = c.creator(owner, text, id, className, style, r.left, r.top, r.right - r.left,
                          r.bottom - r.top);
    if (made) {
      // A creator has no parameter for the extended style, so it is set on the finished control.
      if (exstyle) SetWindowLong(made, GWL_EXSTYLE, exstyle);
      return made;
    }
  }
  return nullptr;
}

}  // namespace

HWND WINLAYER_MakeControl(const char* text, int id, const char* className, int style, int x, int y,
                          int w, int h, int exstyle) {
  if (!Creators().empty()) {
    if (HWND made = FromCreators(text, id, className, style, x, y, w, h, exstyle)) return made;
  }
  // Tested only now, since custom creators are offered a null class name too.
  if (!className) return nullptr;
  // Class names match in any letter case. Edit fields and combo boxes drop the text and the
  // extended style given here.
  if (!strcasecmp(className, "Edit")) return WINLAYER_MakeEditField(id, x, y, w, h, style);
  if (!strcasecmp(className, "COMBOBOX")) return WINLAYER_MakeCombo(id, x, y, w, h, style);
  // The bits are tested in this order, so the group box wins over both buttons: 0x10000001 makes a
  // default button with style 1. With none of the three set, as for a check box, the call falls
  // through to the maker registered for the class name itself.
  if (!strcasecmp(className, "Button")) {
    if (style & kGroupBoxBit)
      return WINLAYER_MakeGroupBox(text, id, x, y, w, h, style & ~kGroupBoxBit);
    if (style & kDefaultButtonBit)
      return WINLAYER_MakeButton(true, text, id, x, y, w, h,
                                 style & ~(kDefaultButtonBit | kGroupBoxBit));
    if (style & kPushButtonBit)
      return WINLAYER_MakeButton(false, text, id, x, y, w, h,
                                 style & ~(kPushButtonBit | kDefaultButtonBit | kGroupBoxBit));
  }
  return Make(className, text, id, style, x, y, w, h, 0, exstyle);
}

HWND WINLAYER_MakeButton(bool isDefault, const char* text, int id, int x, int y, int w, int h,
                         int style) {
  return Make("__WINLAYER_BUTTON", text, id, style, x, y, w, h, isDefault ? 1 : 0);
}

HWND WINLAYER_MakeEditField(int id, int x, int y, int w, int h, int style) {
  return Make("__WINLAYER_EDIT", "", id, style, x, y, w, h, 0);
}

// The alignment travels in the flag field: below 0 left, 0 centred, above 0 right.
HWND WINLAYER_MakeLabel(int alignment, const char* text, int id, int x, int y, int w, int h,
                        int style) {
  return Make("__WINLAYER_LABEL", text, id, style, x, y, w, h, alignment);
}

// Goes through WINLAYER_MakeControl, so custom creators can take over check boxes; push buttons
// made directly by WINLAYER_MakeButton skip them.
HWND WINLAYER_MakeCheckBox(const char* text, int id, int x, int y, int w, int h, int style) {
  return WINLAYER_MakeControl(text, id, "Button", style | 3, x, y, w, h, 0);
}

HWND WINLAYER_MakeCombo(int id, int x, int y, int w, int h, int style) {
  return Make("__WINLAYER_COMBO", "", id, style, x, y, w, h, 0);
}

// Custom creators are offered list boxes too, under this class name.
HWND WINLAYER_MakeListBox(int id, int x, int y, int w, int h, int style) {
  return WINLAYER_MakeControl("", id, "SysListView32_LB", style, x, y, w, h, 0);
}

HWND WINLAYER_MakeGroupBox(const char* text, int id, int x, int y, int w, int h, int style) {
  return Make("__WINLAYER_GROUP", text, id, style, x, y, w, h, 0);
}

// WINLAYER_MakeSetCurParms must have set the owner and scales first. Controls are made in list
// order, which matters for auto-right: each shift depends on the control made just before. The
// handles are not returned, and an entry that fails does not stop the rest.
void WINLAYER_GenerateDialogFromList(const WINLAYER_DialogItemTemplate* list, int count) {
  for (int i = 0; list && i < count; ++i) {
    const WINLAYER_DialogItemTemplate& t = list[i];
    // An entry without a tag is skipped and does not end the list.
    if (!t.idleft) continue;
    const char* kind = t.idleft;
    if (!std::strcmp(kind, "__WINLAYER_BUTTON")) {
      WINLAYER_MakeButton(t.flag != 0, t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_EDIT")) {
      WINLAYER_MakeEditField(t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_COMBO")) {
      WINLAYER_MakeCombo(t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_LISTBOX")) {
      WINLAYER_MakeListBox(t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_GROUP")) {
      WINLAYER_MakeGroupBox(t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_CHECKBOX")) {
      WINLAYER_MakeCheckBox(t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_LABEL")) {
      WINLAYER_MakeLabel(t.flag, t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h, t.styleOrExStyle);
    } else if (!std::strcmp(kind, "__WINLAYER_ICON")) {
      // Icons make no control; without this branch the tag would be taken for a generic control's
      // text.
      continue;
    } else if (t.sclass && t.sclass[0]) {
      // A generic entry uses the fields differently: idleft is the text, flag the id and idOrStyle
      // the style.
      WINLAYER_MakeControl(t.idleft, t.flag, t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h,
                           t.styleOrExStyle);
    }
  }
}

// Registering a creator again only raises its count and keeps its place in the order.
void WINLAYER_RegisterCustomControlCreator(WINLAYER_CustomControlCreator creator) {
  if (!creator) return;
  for (CustomCreator& c : Creators()) {
    if (c.creator == creator) {
      ++c.useCount;
      return;
    }
  }
  Creators().push_back(CustomCreator{creator, 1});
}

void WINLAYER_UnregisterCustomControlCreator(WINLAYER_CustomControlCreator creator) {
  auto& list = Creators();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->creator == creator) {
      // Only the call that matches the last registration removes the creator. Erasing invalidates
      // the iterator, so the loop must end here.
      if (--it->useCount <= 0) list.erase(it);
      return;
    }
  }
}
