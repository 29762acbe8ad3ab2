/*
 * Plans a dialog before its window is made: an id and a list of records give a plan with frame
 * bits, and a record with a dpi gives a content size. The dpi comes from the owner view when it
 * has set one, else from the style bits. These functions only read the shared style and the
 * records, so they can be called repeatedly.
 */
#include "windowing/windows/winlayer_dlgres.h"

#include "windowing/system/winlayer_coords.h"
#include "windowing/windows/winlayer_window.h"

WINLAYER_DialogResourceIndex* WINLAYER_curmodule_dialogresource_head = nullptr;
int g_winlayer_osx_style = 0;

namespace {

constexpr uint64_t kNoResourceBase = 0x400000;

int StyleDpi() {
  static constexpr int kDpi[3] = {290, 346, 211};
  const int choice = (g_winlayer_osx_style >> 8) & 15;
  return choice >= 1 && choice <= 3 ? kDpi[choice - 1] : 256;
}

}  // namespace

WinLayerDialogPlan WINLAYER_Internal_PlanDialog(const WINLAYER_DialogResourceIndex* head,
                                                uint64_t resid) {
  WinLayerDialogPlan plan;
  if ((resid & ~uint64_t{15}) == kNoResourceBase) {
    const unsigned bits = static_cast<unsigned>(resid & 15);
    // Id 0x400005 carries bits 1 and 4: the frame starts at 7, gains 8 and loses 2, which gives
    // 13.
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
  // Id 0 counts as found without a record, so a no-resource id still yields a usable plan.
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
