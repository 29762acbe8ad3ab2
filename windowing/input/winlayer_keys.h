#pragma once
// Key translation: toolkit key events become Win32-style virtual keys (or characters) with
// modifier flags. Platform-free: the GTK glue reduces a key event to WinLayerKeyInput.
// Main thread only (the repeat tracker keeps state).

#include <bitset>
#include <cstdint>

#include "windowing/system/winlayer_types.h"

// Set on keys of the navigation block, the arrows and keypad Enter.
constexpr int WINLAYER_FEXTENDED = 0x1000000;

struct WinLayerKeyInput {
  uint32_t keyval = 0;   // X keysym as the toolkit reports it (Shift already applied)
  uint32_t unicode = 0;  // the keysym's character, 0 when it has none
  uint16_t hardwareKeycode =
      0;  // used only for keys that have neither a table entry nor a character
  bool shift = false;
  bool control = false;  // stands in for Command: FCONTROL
  bool alt = false;      // stands in for Option: FALT
  bool super = false;    // stands in for Control: FLWIN
};

// Returns the virtual key (with FVIRTKEY in *flags) or the character (without FVIRTKEY and
// FSHIFT, since the character already carries Shift). reportSuper false leaves FLWIN out.
int WINLAYER_TranslateKey(const WinLayerKeyInput& key, int* flags, bool reportSuper = true);

// With flags exactly FVIRTKEY | FSHIFT and a digit: the character Shift types on that digit
// of a US keyboard, and *newFlags = 0; otherwise 0.
int WINLAYER_KeyToASCII(int code, int flags, int* newFlags);

// Tells auto-repeat presses from real ones: X reports a held key as presses without releases.
class WinLayerKeyRepeatTracker {
 public:
  // True when this press repeats a key that is already down.
  bool OnPress(uint16_t keycode);
  void OnRelease(uint16_t keycode);

 private:
  std::bitset<256> down_;
};

// Only a repeated press with a like press waiting behind it is dropped: real presses and every
// release reach the program.
inline bool WINLAYER_ShouldMergeKeyPress(bool isRepeat, bool samePressPending) {
  return isRepeat && samePressPending;
}
