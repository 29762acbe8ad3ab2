#include "windowing/input/winlayer_keys.h"

namespace {

struct KeyvalEntry {
  uint32_t keyval;
  int vk;
  bool extended;
};

// Keys that have a virtual key of their own regardless of what they type.
constexpr KeyvalEntry kKeyvalTable[] = {
    {0xff08, 8, false},    // BackSpace
    {0xffae, 110, false},  // KP_Decimal
    {0xffaa, 106, false},  // KP_Multiply
    {0xffab, 107, false},  // KP_Add
    {0xff0b, 144, false},  // Clear (the keypad's clear key)
    {0xff7f, 144, false},  // Num_Lock
    {0xffaf, 111, false},  // KP_Divide
    {0xff8d, 13, true},    // KP_Enter
    {0xffad, 109, false},  // KP_Subtract
    {0xffbd, 108, false},  // KP_Equal
    {0xffac, 108, false},  // KP_Separator
    {0xff63, 45, true},    // Insert
    {0xff6a, 45, true},    // Help
    {0xff50, 36, true},    // Home
    {0xff55, 33, true},    // Page_Up
    {0xffff, 46, true},    // Delete
    {0xff57, 35, true},    // End
    {0xff56, 34, true},    // Page_Down
    {0xff51, 37, true},    // Left
    {0xff53, 39, true},    // Right
    {0xff54, 40, true},    // Down
    {0xff52, 38, true},    // Up
    // The keypad's navigation keys (Num Lock off) act like the block keys, as on Win32 without
    // the extended bit.
    {0xff95, 36, false},  // KP_Home
    {0xff9a, 33, false},  // KP_Page_Up
    {0xff9f, 46, false},  // KP_Delete
    {0xff9c, 35, false},  // KP_End
    {0xff9b, 34, false},  // KP_Page_Down
    {0xff96, 37, false},  // KP_Left
    {0xff98, 39, false},  // KP_Right
    {0xff99, 40, false},  // KP_Down
    {0xff97, 38, false},  // KP_Up
    {0xff9e, 45, false},  // KP_Insert
};

constexpr uint32_t kKeypadDigit0 = 0xffb0;
constexpr uint32_t kF1 = 0xffbe;
constexpr int kFunctionKeys = 24;

// Control keys whose keysyms carry no printable character but stand for one.
uint32_t CharacterOf(const WinLayerKeyInput& key) {
  switch (key.keyval) {
    case 0xff09:
      return 9;  // Tab
    case 0xfe20:
      return 25;  // ISO_Left_Tab: back-tab
    case 0xff0d:
      return 13;  // Return
    case 0xff1b:
      return 27;  // Escape
    case 0xff0a:
      return 10;  // Linefeed
    case 0xff80:
      return 32;  // KP_Space
    default:
      return key.unicode;
  }
}

}  // namespace

int WINLAYER_TranslateKey(const WinLayerKeyInput& key, int* flags, bool reportSuper) {
  int f = 0;
  if (key.shift) f |= FSHIFT;
  if (key.alt) f |= FALT;
  if (key.control) f |= FCONTROL;
  if (key.super && reportSuper) f |= FLWIN;

  int code = 0;
  bool isVirtual = true;
  bool found = false;
  for (const KeyvalEntry& e : kKeyvalTable) {
    if (e.keyval == key.keyval) {
      code = e.vk;
      if (e.extended) f |= WINLAYER_FEXTENDED;
      found = true;
      break;
    }
  }
  if (!found && key.keyval >= kKeypadDigit0 && key.keyval <= kKeypadDigit0 + 9) {
    code = 96 + static_cast<int>(key.keyval - kKeypadDigit0);
    found = true;
  }
  if (!found && key.keyval >= kF1 && key.keyval < kF1 + kFunctionKeys) {
    code = 112 + static_cast<int>(key.keyval - kF1);
    found = true;
  }
  if (!found) {
    uint32_t c = CharacterOf(key);
    if (c == 0) {
      code = key.hardwareKeycode + 1024;
    } else {
      if (c == 25 && key.shift) c = 9;
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      const bool isKeyLike = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == 9 ||
                             c == 10 || c == 13 || c == 27 || c == 32;
      code = static_cast<int>(c);
      isVirtual = isKeyLike;
    }
  }
  if (isVirtual) {
    f |= FVIRTKEY;
  } else {
    f &= ~(FVIRTKEY | FSHIFT);
  }
  if (flags) *flags = f;
  return code;
}

int WINLAYER_KeyToASCII(int code, int flags, int* newFlags) {
  static constexpr char kShifted[10] = {')', '!', '@', '#', '$', '%', '^', '&', '*', '('};
  if (flags != (FVIRTKEY | FSHIFT) || code < '0' || code > '9') return 0;
  if (newFlags) *newFlags = 0;
  return kShifted[code - '0'];
}

bool WinLayerKeyRepeatTracker::OnPress(uint16_t keycode) {
  const size_t k = keycode % down_.size();
  const bool wasDown = down_.test(k);
  down_.set(k);
  return wasDown;
}

void WinLayerKeyRepeatTracker::OnRelease(uint16_t keycode) {
  down_.reset(keycode % down_.size());
}
