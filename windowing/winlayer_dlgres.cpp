/*
 * Finds dialog resources by id, works out their size and scale, and turns rows of dialog items
 * into controls made by registered creator callbacks. WINLAYER_MakeSetCurParms stores owner,
 * offset and scale in one shared layout state; WINLAYER_MakeControl reads that state, so the
 * parameters must be set before a dialog's controls are made. WINLAYER_GenerateDialogFromList
 * passes its rows on to WINLAYER_MakeControl, which asks the creators in turn.
 */
#include "windowing/winlayer_dlg.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "windowing/winlayer_coords.h"
#include "windowing/winlayer_msg.h"
#include "windowing/winlayer_window.h"

WINLAYER_DialogResourceIndex* WINLAYER_curmodule_dialogresource_head = nullptr;
int g_winlayer_osx_style = 0;

namespace {

constexpr uint64_t kNoResourceBase = 0x400000;

// Shared by all dialogs, so the next WINLAYER_MakeSetCurParms overwrites it. A negative yscale
// marks an owner whose y runs downwards.
struct LayoutState {
  HWND owner = nullptr;
  double xtrans = 0, ytrans = 0, xscale = 1, yscale = 1;
  float parentHeight = 100.0f;
};

LayoutState& Layout() {
  static LayoutState state;
  return state;
}

struct CustomCreator {
  WINLAYER_CustomControlCreator creator;
  int useCount;
};

std::vector<CustomCreator>& Creators() {
  static std::vector<CustomCreator> list;
  return list;
}

// Bits 8 to 11 of the style pick the entry: 0x200 gives choice 2 and so 346. Choice 0 and choices
// above 3 give 256.
int StyleDpi() {
  static constexpr int kDpi[3] = {290, 346, 211};
  const int choice = (g_winlayer_osx_style >> 8) & 15;
  return choice >= 1 && choice <= 3 ? kDpi[choice - 1] : 256;
}

}  // namespace

// Ids 0x400000 to 0x40000F carry frame bits instead of naming a resource: 0x400005 gives a
// resizable frame without a close button, then searches as id 0. Id 0 counts as found even when no
// record matches, with plan.resource left unset.
WinLayerDialogPlan WINLAYER_Internal_PlanDialog(const WINLAYER_DialogResourceIndex* head,
                                                uint64_t resid) {
  WinLayerDialogPlan plan;
  if ((resid & ~uint64_t{15}) == kNoResourceBase) {
    const unsigned bits = static_cast<unsigned>(resid & 15);
    plan.frameStyle =
        WINLAYER_FRAME_TITLED | WINLAYER_FRAME_CLOSABLE | WINLAYER_FRAME_MINIATURIZABLE;
    if (bits & 1) plan.frameStyle |= WINLAYER_FRAME_RESIZABLE;
    if (bits & 2) plan.frameStyle &= ~WINLAYER_FRAME_MINIATURIZABLE;
    if (bits & 4) plan.frameStyle &= ~WINLAYER_FRAME_CLOSABLE;
    plan.forceTopLevel = bits != 0;
    resid = 0;
  }
  for (const WINLAYER_DialogResourceIndex* r = head; r; r = r->_next) {
    if (r->resid == resid) {
      plan.resource = r;
      plan.found = true;
      return plan;
    }
  }
  plan.found = resid == 0;
  return plan;
}

SIZE WINLAYER_Internal_DialogContentSize(const WINLAYER_DialogResourceIndex& res, int dpi) {
  SIZE s{res.width, res.height};
  if (res.flags & WINLAYER_DLG_SCALED) {
    const double scale = WINLAYER_DpiToScale(dpi);
    s.cx = WINLAYER_RoundCoord(res.width * scale);
    s.cy = WINLAYER_RoundCoord(res.height * scale);
  }
  return s;
}

int WINLAYER_osx_dialog_scaling(HWND owner) {
  if (auto w = WINLAYER_Windows().Find(owner)) {
    if (!w->isNative && w->dialogDpi > 0) return w->dialogDpi;
  }
  return StyleDpi();
}

void WINLAYER_MakeSetCurParms(float xscale, float yscale, float xtrans, float ytrans, HWND parent,
                              bool, bool) {
  LayoutState& st = Layout();
  // Zero asks for the automatic scale, separately per axis, and must be replaced before the sign
  // of yscale is used below.
  if (xscale == 0 || yscale == 0) {
    const float automatic =
        static_cast<float>(WINLAYER_DpiToScale(WINLAYER_osx_dialog_scaling(parent)));
    if (xscale == 0) xscale = automatic;
    if (yscale == 0) yscale = automatic;
  }
  st.xtrans = xtrans;
  st.ytrans = ytrans;
  st.xscale = xscale;
  st.yscale = yscale;
  st.owner = parent;
  st.parentHeight = 100.0f;
  auto w = WINLAYER_Windows().Find(parent);
  if (w && !w->isNative) {
    // The height is taken once here; a later resize of the owner does not move the origin for
    // controls still to be made.
    st.parentHeight = static_cast<float>(w->clientHeight);
    if (yscale > 0 && w->isFlipped) st.yscale = -yscale;
  }
}

RECT WINLAYER_Internal_MakeCoords(int x, int y, int w, int h) {
  // Two negative sizes mean literal coordinates, all negated, with no offset or scale: (-10, -20,
  // -30, -40) gives left 10, top 20, right 40, bottom 60.
  if (w < 0 && h < 0) return RECT{-x, -y, -x - w, -y - h};
  const LayoutState& st = Layout();
  const float sy = static_cast<float>(st.yscale);
  const float k = sy;
  const int X = static_cast<int>((x + st.xtrans) * st.xscale + 0.5);
  const int W = static_cast<int>(w * st.xscale + 0.5);
  const int H = static_cast<int>(std::fabs(k) * h + 0.5);
  int Y;
  if (sy < 0) {
    Y = static_cast<int>(-sy * (y + st.ytrans) + 0.5);
  } else {
    // y-up owner: the control's lower edge lies its height below its nominal top.
    Y = static_cast<int>(st.parentHeight - sy * (y + st.ytrans) - k * h + 0.5);
  }
  return RECT{X, Y, X + W, Y + H};
}

HWND WINLAYER_MakeControl(const char* text, int id, const char* className, int style, int x, int y,
                          int w, int h, int exstyle) {
  if (Creators().empty()) return nullptr;
  const RECT r = WINLAYER_Internal_MakeCoords(x, y, w, h);
  const HWND owner = Layout().owner;
  const std::vector<CustomCreator> creators = Creators();  // a creator may register another
  // Registration order decides: the first creator to return a window wins, and the later ones are
  // not asked.
  for (const CustomCreator& c : creators) {
    HWND made = c.creator(owner, text, id, className, style, r.left, r.top, r.right - r.left,
                          r.bottom - r.top);
    if (made) {
      if (exstyle) SetWindowLong(made, GWL_EXSTYLE, exstyle);
      return made;
    }
  }
  return nullptr;
}

void WINLAYER_GenerateDialogFromList(const WINLAYER_DialogItemTemplate* list, int count) {
  for (int i = 0; list && i < count; ++i) {
    const WINLAYER_DialogItemTemplate& t = list[i];
    if (!t.idleft) continue;
    // The two exact names must be tested before the general prefix, which would otherwise swallow
    // them.
    if (!std::strcmp(t.idleft, "__WINLAYER_LISTBOX")) {
      WINLAYER_MakeControl("", t.idOrStyle, "SysListView32_LB", t.styleOrExStyle, t.x, t.y, t.w,
                           t.h, 0);
    } else if (!std::strcmp(t.idleft, "__WINLAYER_CHECKBOX")) {
      WINLAYER_MakeControl(t.sclass, t.idOrStyle, "Button", t.styleOrExStyle | 3, t.x, t.y, t.w,
                           t.h, 0);
    } else if (!std::strncmp(t.idleft, "__WINLAYER_", 11)) {
      // Buttons, edit fields, combo boxes, group boxes and labels come with the native makers.
    } else if (t.sclass && t.sclass[0]) {
      // In a custom row the fields shift meaning: idleft is the text, flag the id, idOrStyle the
      // style and styleOrExStyle the extended style.
      WINLAYER_MakeControl(t.idleft, t.flag, t.sclass, t.idOrStyle, t.x, t.y, t.w, t.h,
                           t.styleOrExStyle);
    }
  }
}

// Registering the same creator again raises its count, so it takes as many unregister calls to
// remove it.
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
      if (--it->useCount <= 0) list.erase(it);
      return;
    }
  }
}
