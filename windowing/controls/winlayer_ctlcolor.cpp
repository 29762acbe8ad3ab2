// Colour state of text fields and labels: which background a set-up gives, and when their text
// alpha follows the enabled state.

#include "windowing/controls/winlayer_ctlcolor.h"

int g_winlayer_osx_readonlytext_wndbg = 0;

WinLayerFieldBackground WinLayerTextFieldColors::InitColors(int darkMode, bool darkPossible) {
  if (darkMode >= 0) {
    m_ctlcolor_set = false;
    m_last_dark_mode = darkMode != 0;
  }
  const bool windowBackground = g_winlayer_osx_readonlytext_wndbg != 0;
  if (editable) {
    if (darkPossible)
      return m_last_dark_mode ? WinLayerFieldBackground::Window : WinLayerFieldBackground::Text;
    return windowBackground ? WinLayerFieldBackground::Text : WinLayerFieldBackground::Keep;
  }
  if (bare) {
    // A label draws no background, and the toolkit does not dim its text when disabled.
    m_need_alphachg = true;
    return WinLayerFieldBackground::Keep;
  }
  return windowBackground ? WinLayerFieldBackground::Window : WinLayerFieldBackground::Keep;
}

std::optional<double> WinLayerTextFieldColors::TakeAlpha(bool enabled) {
  if (!m_need_alphachg) return std::nullopt;
  m_need_alphachg = false;
  return enabled ? 1.0 : 0.5;
}
