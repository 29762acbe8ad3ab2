/*
 * Feeds hand-built key events to the translator and compares the virtual key code and modifier
 * flags that come back, then checks how shifted digits turn into characters and when a waiting key
 * press may be merged. No window or display is involved. The repeat tracker keeps state between
 * calls, so the order of presses and releases in its case matters.
 */
#include "windowing/input/winlayer_keys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* name;
  WinLayerKeyInput input;
  int code;
  int flags;
};

// The hardware keycode is fixed at 99, which makes the fallback code for unknown keys predictable:
// 99 + 1024 = 1123.
WinLayerKeyInput Key(uint32_t keyval, uint32_t unicode, bool shift = false, bool control = false) {
  WinLayerKeyInput k;
  k.keyval = keyval;
  k.unicode = unicode;
  k.hardwareKeycode = 99;
  k.shift = shift;
  k.control = control;
  return k;
}

TEST(KeyTranslation, KeysTranslateToTheirVirtualKeysAndFlags) {
  const KeyCase cases[] = {
      {"Ctrl+Shift+S", Key('S', 'S', true, true), 'S', FVIRTKEY | FSHIFT | FCONTROL},
      {"plain comma", Key(',', ','), ',', 0},
      {"Shift+comma types a character without Shift", Key('<', '<', true), '<', 0},
      {"Shift+Tab is back-tab", Key(0xfe20, 0, true), 9, FVIRTKEY | FSHIFT},
      {"Tab", Key(0xff09, 9), 9, FVIRTKEY},
      {"keypad Enter is extended", Key(0xff8d, 13), 13, FVIRTKEY | WINLAYER_FEXTENDED},
      {"Return is not extended", Key(0xff0d, 13), 13, FVIRTKEY},
      {"Escape", Key(0xff1b, 27), 27, FVIRTKEY},
      {"lower-case letter becomes upper case", Key('q', 'q'), 'Q', FVIRTKEY},
      {"digit", Key('7', '7'), '7', FVIRTKEY},
      {"space", Key(' ', ' '), 32, FVIRTKEY},
      {"F1", Key(0xffbe, 0), 112, FVIRTKEY},
      {"F24", Key(0xffd5, 0), 135, FVIRTKEY},
      {"Help is insert", Key(0xff6a, 0), 45, FVIRTKEY | WINLAYER_FEXTENDED},
      {"forward delete", Key(0xffff, 127), 46, FVIRTKEY | WINLAYER_FEXTENDED},
      {"left arrow", Key(0xff51, 0), 37, FVIRTKEY | WINLAYER_FEXTENDED},
      {"keypad 5", Key(0xffb5, '5'), 101, FVIRTKEY},
      {"backspace", Key(0xff08, 8), 8, FVIRTKEY},
      {"unknown key without character gives keycode + 1024", Key(0x1008ff13, 0), 99 + 1024,
       FVIRTKEY},
  };
  for (const KeyCase& c : cases) {
    // No case expects -1, so flags left unwritten by the translator would fail the comparison.
    int flags = -1;
    EXPECT_EQ(WINLAYER_TranslateKey(c.input, &flags), c.code) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
}

TEST(KeyTranslation, AltAndSuperAreReportedUnlessSuperIsMuted) {
  WinLayerKeyInput k = Key('a', 'a');
  k.alt = true;
  k.super = true;
  int flags = 0;
  EXPECT_EQ(WINLAYER_TranslateKey(k, &flags), 'A');
  EXPECT_EQ(flags, FVIRTKEY | FALT | FLWIN);
  EXPECT_EQ(WINLAYER_TranslateKey(k, &flags, false), 'A');
  EXPECT_EQ(flags, FVIRTKEY | FALT);
}

TEST(KeyTranslation, ShiftedDigitsGiveUsKeyboardCharacters) {
  // Indexed by the digit: '5' with Shift gives expected[5], which is '%'.
  const char expected[] = ")!@#$%^&*(";
  for (int d = 0; d < 10; ++d) {
    int newFlags = -1;
    EXPECT_EQ(WINLAYER_KeyToASCII('0' + d, FVIRTKEY | FSHIFT, &newFlags), expected[d]);
    EXPECT_EQ(newFlags, 0);
  }
  // A result of 0 means there is no character, and the flags are then left alone; the 7 has to
  // survive both calls.
  int untouched = 7;
  EXPECT_EQ(WINLAYER_KeyToASCII('5', FVIRTKEY, &untouched), 0);
  EXPECT_EQ(WINLAYER_KeyToASCII('A', FVIRTKEY | FSHIFT, &untouched), 0);
  EXPECT_EQ(untouched, 7);
}

// OnPress tells whether the key was already down, and OnRelease resets that. Merging needs both a
// repeat and another press waiting, so (false, true) and (true, false) are both delivered.
TEST(KeyRepeat, OnlyAutoRepeatPressesWithALikePressWaitingAreMerged) {
  WinLayerKeyRepeatTracker t;
  // A real press is delivered even when another press of the key is already waiting.
  const bool first = t.OnPress(38);
  EXPECT_FALSE(first);
  EXPECT_FALSE(WINLAYER_ShouldMergeKeyPress(first, true));
  // Held down: the repeats are merged while more are queued, the last one is delivered.
  const bool repeat = t.OnPress(38);
  EXPECT_TRUE(repeat);
  EXPECT_TRUE(WINLAYER_ShouldMergeKeyPress(repeat, true));
  EXPECT_FALSE(WINLAYER_ShouldMergeKeyPress(t.OnPress(38), false));
  // After a release, fast taps are real presses again.
  t.OnRelease(38);
  EXPECT_FALSE(WINLAYER_ShouldMergeKeyPress(t.OnPress(38), true));
  // Another key is independent.
  EXPECT_FALSE(t.OnPress(39));
}

}  // namespace
