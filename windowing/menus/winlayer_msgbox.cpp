/*
 * Turns a message box type into the roles of its buttons and the answer given on closing, and
 * command ids into titles, without touching the toolkit.
 */
#include "windowing/menus/winlayer_msgbox.h"

namespace {

// In command id order from 1: id 4 gives kTitles[3], "Retry".
constexpr const char* kTitles[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

}  // namespace

WinLayerMessageBoxButtons WINLAYER_Internal_MessageBoxButtons(UINT type) {
  const bool second = (type & MB_DEFBUTTON2) != 0;
  const bool third = (type & MB_DEFBUTTON3) != 0;  // wins over the second
  // The low four bits choose the button set: 0x203 is Yes, No, Cancel with the third, Cancel, as
  // default. In a two-button set the third-button bit cancels the second's, so 0x304 defaults to
  // Yes.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return second && !third ? WinLayerMessageBoxButtons{IDCANCEL, IDOK, 0, IDCANCEL}
                              : WinLayerMessageBoxButtons{IDOK, IDCANCEL, 0, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      // The last 0 marks a box that cannot be closed without choosing a button.
      if (third) return {IDIGNORE, IDRETRY, IDABORT, 0};
      if (second) return {IDRETRY, IDABORT, IDIGNORE, 0};
      return {IDABORT, IDIGNORE, IDRETRY, 0};
    case MB_YESNOCANCEL:
      if (third) return {IDCANCEL, IDNO, IDYES, IDCANCEL};
      if (second) return {IDNO, IDYES, IDCANCEL, IDCANCEL};
      return {IDYES, IDCANCEL, IDNO, IDCANCEL};
    case MB_YESNO:
      // Escape closes every dialog on this desktop: a question closed is answered No.
      return second && !third ? WinLayerMessageBoxButtons{IDNO, IDYES, 0, IDNO}
                              : WinLayerMessageBoxButtons{IDYES, IDNO, 0, IDNO};
    case MB_RETRYCANCEL:
      return second && !third ? WinLayerMessageBoxButtons{IDCANCEL, IDRETRY, 0, IDCANCEL}
                              : WinLayerMessageBoxButtons{IDRETRY, IDCANCEL, 0, IDCANCEL};
    // MB_OK and any value not listed get a single OK.
    default:
      return {IDOK, 0, 0, IDOK};
  }
}

const char* WINLAYER_Internal_ButtonTitle(int id) {
  return id >= 1 && id <= 7 ? kTitles[id - 1] : nullptr;
}
