#pragma once
// The colour pass after a dialog is built (and on a display change): the dialog procedure is
// asked once for the text colour of its check and image buttons (WM_CTLCOLORBTN), once for
// that of its static texts, read-only fields and group boxes (WM_CTLCOLORSTATIC) and once for
// that of its editable fields (WM_CTLCOLOREDIT), and the controls directly inside the view
// take it. Also the colours of the layer's single-line text
// fields and labels. Main thread only.

#include <optional>

#include "windowing/system/winlayer_types.h"

// Recolours the dialog's controls; nothing without a procedure or without controls. With
// useDefaults a procedure that sets no colour gives the theme's text colour back; without it
// the controls of that kind keep theirs.
void WINLAYER_DoDialogColorUpdates(HWND view, DLGPROC dlgProc, bool useDefaults);
// DefWindowProc's WM_DISPLAYCHANGE: control colours again and a full repaint. Called once at
// start-up.
void WinLayerInstallDisplayRefresh();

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
  std::optional<WinLayerTextColor> ForEdit(HWND control) { return Ask(control, 2); }

 private:
  std::optional<WinLayerTextColor> Ask(HWND control, int kind);

  HWND view_;
  DLGPROC proc_;
  bool useDefaults_;
  bool asked_[3] = {false, false, false};
  std::optional<WinLayerTextColor> answer_[3];
};

// ---- text fields and labels ----------------------------------------------------------------

// Process-wide: read-only fields (and editable ones where a dark look is possible) take the
// window's background instead of keeping their own; 0 unless an embedding program sets it.
extern int g_winlayer_osx_readonlytext_wndbg;

// The background a field takes when its colours are set up.
enum class WinLayerFieldBackground { Keep, Window, Text };

// Colour state of one single-line text field or label of the layer (password fields have none).
struct WinLayerTextFieldColors {
  bool editable = false;
  bool bare = false;            // read-only, without border or background: a label
  bool m_ctlcolor_set = false;  // the dialog's colour pass gave it a text colour
  bool m_last_dark_mode = false;
  bool m_need_alphachg = false;  // its text alpha follows the enabled state at the next draw

  // Sets the colours up for a look (1 dark, 0 light; -1 the one set up last) where a dark look
  // is possible for the application or not; answers the background to apply.
  WinLayerFieldBackground InitColors(int darkMode, bool darkPossible);
  // At a draw: the look changed since the colours were set up, and the application set none;
  // the caller sets them up again for the look it has now.
  bool LookChanged(bool darkPossible, bool darkNow) const {
    return !m_ctlcolor_set && darkPossible && darkNow != m_last_dark_mode;
  }
  // At a draw: the text alpha due (1 enabled, 0.5 disabled), once after each set-up of a label.
  std::optional<double> TakeAlpha(bool enabled);
};
