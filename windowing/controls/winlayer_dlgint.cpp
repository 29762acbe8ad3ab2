// Numbers in dialog items.
#include <cstdio>

#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlmodel.h"
#include "windowing/windows/winlayer_msg.h"

namespace {
// Bytes for reading a field's text, terminating zero included.
constexpr int kIntTextRoom = 128;
}

void SetDlgItemInt(HWND hwnd, int id, int value, BOOL isSigned) {
  char text[32];
  if (isSigned) {
    std::snprintf(text, sizeof text, "%d", value);
  } else {
    // The same bits read as unsigned: -1 is written as 4294967295.
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  }
  SetDlgItemText(hwnd, id, text);
}

// Unreadable text and text that does not parse both give 0, so only ok, which may be null, tells a
// failure from a real 0.
int GetDlgItemInt(HWND hwnd, int id, BOOL* ok, BOOL isSigned) {
  char text[kIntTextRoom];
  int value = 0;
  const bool read = GetDlgItemText(hwnd, id, text, sizeof text) &&
                    WINLAYER_Internal_ParseDlgInt(text, isSigned != FALSE, &value);
  if (ok) *ok = read ? TRUE : FALSE;
  return read ? value : 0;
}
