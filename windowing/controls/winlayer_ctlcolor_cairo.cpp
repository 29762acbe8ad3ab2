// The dialog procedure's control text colours, asked through a drawing context.

#include "windowing/controls/winlayer_ctlcolor.h"

#include "windowing/drawing/winlayer_gdi_internal.h"

std::optional<WinLayerTextColor> WinLayerCtlColorPass::Ask(HWND control, int kind) {
  if (asked_[kind]) return answer_[kind];
  // Marked before the procedure runs, so that an empty answer is remembered too and the question
  // is not repeated for the next control.
  asked_[kind] = true;
  if (!proc_) return std::nullopt;
  // Indexed by kind: 0 button, 1 static, 2 edit, as the three callers pass it.
  static constexpr UINT kQuestion[] = {WM_CTLCOLORBTN, WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT};
  HDC dc = WINLAYER_GDP_CTX_NEW();
  proc_(view_, kQuestion[kind], reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  if (dc->textColorSet)
    answer_[kind] = WinLayerTextColor{false, dc->textColor & 0xFFFFFFu};
  else if (useDefaults_)
    answer_[kind] = WinLayerTextColor{true, 0};
  // The colour has been copied out by now.
  WINLAYER_DeleteGfxContext(dc);
  return answer_[kind];
}
