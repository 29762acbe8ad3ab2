/*
 * Keeps the table that maps class names to the functions making controls, carries control
 * notifications to the parent window, and picks control font sizes. Makers are registered first
 * and looked up by name later, both through one shared list. The notification helpers find the
 * control's record by its handle and send synchronously, so the parent's answer is their return
 * value.
 */
#include "windowing/controls/winlayer_control.h"

#include <strings.h>

#include <utility>
#include <vector>

#include "windowing/controls/winlayer_layout.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Being local to the function, the list is built on first use, so it exists however early a maker
// is registered.
std::vector<std::pair<std::string, WinLayerClassMaker>>& Makers() {
  static std::vector<std::pair<std::string, WinLayerClassMaker>> list;
  return list;
}

}  // namespace

void WINLAYER_Internal_RegisterClassMaker(const char* className, WinLayerClassMaker maker) {
  if (!className) return;
  auto& list = Makers();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!strcasecmp(it->first.c_str(), className)) {
      if (maker) {
        it->second = maker;
      } else {
        // Erasing invalidates the iterator; the return below ends the loop before it is used
        // again.
        list.erase(it);
      }
      return;
    }
  }
  if (maker) list.emplace_back(className, maker);
}

WinLayerClassMaker WINLAYER_Internal_FindClassMaker(const char* className) {
  if (!className) return nullptr;
  for (const auto& entry : Makers()) {
    if (!strcasecmp(entry.first.c_str(), className)) return entry.second;
  }
  return nullptr;
}

LRESULT WINLAYER_Internal_NotifyCommand(HWND control, int code) {
  auto c = WINLAYER_Windows().Find(control);
  if (!c || !c->parent) return 0;
  // Id in the low word, code in the high word: id 1000 (0x3E8) with code 8 gives 0x803E8.
  const WPARAM wp =
      (static_cast<WPARAM>(c->tag) & 0xFFFF) | (static_cast<WPARAM>(code & 0xFFFF) << 16);
  return SendMessage(c->parent, WM_COMMAND, wp, reinterpret_cast<LPARAM>(control));
}

LRESULT WINLAYER_Internal_NotifyParent(HWND control, NMHDR* header, int code) {
  auto c = WINLAYER_Windows().Find(control);
  if (!c || !c->parent || !header) return 0;
  // Fills just these three fields; the caller sets whatever else its notification carries and
  // keeps the header alive until the call returns.
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(c->tag);
  header->code = code;
  return SendMessage(c->parent, WM_NOTIFY, static_cast<WPARAM>(c->tag),
                     reinterpret_cast<LPARAM>(header));
}

int WINLAYER_Internal_ControlFontPoints(WinLayerFontKind kind, double s, bool noSmallFont) {
  // Columns: small scale, otherwise below 1.81, 1.81 to 2, 2 and above; 0 is the default size.
  static constexpr int kPoints[4][4] = {
      {8, 10, 0, 14},   // Text
      {8, 10, 0, 13},   // EditableCombo
      {9, 0, 12, 15},   // Group
      {11, 0, 14, 17},  // List
  };
  int column = 3;
  // With noSmallFont a small scale falls through to the next column: Text at 1.5 gives 10 instead
  // of 8.
  if (s < 1.65 && !noSmallFont) {
    column = 0;
  } else if (s < 1.81) {
    column = 1;
  } else if (s < 2.0) {
    column = 2;
  }
  // The enum value is the row index, so the rows must stay in the order of WinLayerFontKind.
  return kPoints[static_cast<int>(kind)][column];
}

int WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind kind) {
  return WINLAYER_Internal_ControlFontPoints(kind, WINLAYER_Internal_FontScale(),
                                             WINLAYER_Internal_NoSmallFont());
}
