#pragma once
// The colour pass after a dialog is built (and on a display change): the dialog procedure is
// asked once for the text colour of its check and image buttons (WM_CTLCOLORBTN) and once for
// that of its static texts and group boxes (WM_CTLCOLORSTATIC), and the controls directly
// inside the view take it. Main thread only.

#include <optional>

#include "windowing/winlayer_types.h"

// Recolours the dialog's controls; nothing without a procedure or without controls. With
// useDefaults a procedure that sets no colour gives the theme's text colour back; without it
// the controls of that kind keep theirs.
void WINLAYER_DoDialogColorUpdates(HWND view, DLGPROC dlgProc, bool useDefaults);

// ---- the toolkit-free half, shared with tests -------------------------------------------------

// A control's text colour: a colour word, or the theme's own when system is set.
struct WinLayerTextColor {
  bool system = false;
  COLORREF color = 0;
};

// One pass: each kind is asked of the procedure at most once, the first time a control of it
// is met, through a fresh drawing context whose text colour the procedure may set.
class WinLayerCtlColorPass {
 public:
  WinLayerCtlColorPass(HWND view, DLGPROC dlgProc, bool useDefaults)
      : view_(view), proc_(dlgProc), useDefaults_(useDefaults) {}
  // The colour the control takes; none when the procedure set none and defaults are not used.
  std::optional<WinLayerTextColor> ForButton(HWND button) { return Ask(button, 0); }
  std::optional<WinLayerTextColor> ForStatic(HWND control) { return Ask(control, 1); }

 private:
  std::optional<WinLayerTextColor> Ask(HWND control, int kind);

  HWND view_;
  DLGPROC proc_;
  bool useDefaults_;
  bool asked_[2] = {false, false};
  std::optional<WinLayerTextColor> answer_[2];
};
