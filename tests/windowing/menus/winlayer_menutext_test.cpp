/*
 * Checks how one item text is split into a title and a key equivalent. The part before the tab
 * becomes the title, with single ampersands removed and doubled ones reduced to one; the part
 * after it is read as modifiers followed by a key. The outputs are preset by the caller, and a key
 * that is not recognised leaves the caller's value in place, which the tests use to tell "no key"
 * from a key.
 */
#include "windowing/menus/winlayer_menutext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Differs from the key values expected below, so finding it afterwards means that the call wrote
// no key.
constexpr uint16_t kUnset = 0x1234;

struct MenuTextCase {
  const char* text;
  const char* title;
  uint16_t key;  // kUnset: no key recognised
  UINT modifiers;
};

constexpr UINT kCmd = WINLAYER_KEYMOD_COMMAND;
constexpr UINT kOpt = WINLAYER_KEYMOD_OPTION;
constexpr UINT kShift = WINLAYER_KEYMOD_SHIFT;
constexpr UINT kCtl = WINLAYER_KEYMOD_CONTROL;

TEST(MenuText, TitlesAndKeyEquivalentsFollowTheItemText) {
  // Shift vanishes into the case of a letter but stays a modifier for named keys: Shift+Alt+Q
  // gives 'Q' with the option bit, Shift+F24 keeps the shift bit. Function keys are consecutive,
  // so F5 is 0xF708 and F13, eight further, 0xF710; F0 and F25 are outside the range.
  const MenuTextCase cases[] = {
      {"&Save Screenshot\tCtrl+Shift+S", "Save Screenshot", 'S', kCmd},
      {"&Save\tCtrl+S", "Save", 's', kCmd},
      {"&Audio Settings...\tCtrl+,", "Audio Settings...", ',', kCmd},
      {"Fish && Chips", "Fish & Chips", kUnset, 0},
      {"Trailing&", "Trailing", kUnset, 0},
      {"&\tCtrl+Q", "", 'q', kCmd},
      {"x\tctrl+alt+shift+win+Q", "x", 'Q', kCmd | kOpt | kCtl},
      {"x\tShift+Alt+Q", "x", 'Q', kOpt},
      // Lower-case letters are no key names; the modifiers read stay.
      {"x\tCtrl+s", "x", kUnset, kCmd},
      {"x\tCtrl+", "x", kUnset, kCmd},
      {"x\tCtrl+7", "x", '7', kCmd},
      {"x\tCtrl+Q and more", "x", 'q', kCmd},
      {"x\tF1", "x", WINLAYER_KEY_F1, 0},
      {"x\tF13", "x", 0xF710, 0},
      {"x\tf5", "x", 0xF708, 0},
      {"x\tShift+F24", "x", 0xF71B, kShift},
      {"x\tF25", "x", kUnset, 0},
      {"x\tF0", "x", kUnset, 0},
      {"x\tAlt+Del", "x", WINLAYER_KEY_DELETE, kOpt},
      {"x\tDelete", "x", WINLAYER_KEY_DELETE, 0},
      {"x\tWin+Backspace", "x", 8, kCtl},
      {"x\tshift+tab", "x", 9, kShift},
      {"x\tEscape", "x", 27, 0},
      {"x\tEnter", "x", 13, 0},
      {"x\treturn", "x", 13, 0},
      {"x\tUp", "x", WINLAYER_KEY_UP, 0},
      {"x\tDOWN", "x", WINLAYER_KEY_DOWN, 0},
      {"x\tLeft", "x", WINLAYER_KEY_LEFT, 0},
      {"x\tRight", "x", WINLAYER_KEY_RIGHT, 0},
      {"x\tHome", "x", WINLAYER_KEY_HOME, 0},
      {"x\tEnd", "x", WINLAYER_KEY_END, 0},
      {"x\tPgUp", "x", WINLAYER_KEY_PAGEUP, 0},
      {"x\tPageDown", "x", WINLAYER_KEY_PAGEDOWN, 0},
      {"x\tCtrl+-", "x", '-', kCmd},
      {"x\tCtrl++", "x", '+', kCmd},
      {"x\t(Click)", "x", WINLAYER_KEY_UP, 0},
      {"x\tDoubleclick", "x", WINLAYER_KEY_HOME, 0},
      {"x\tCtrl", "x", WINLAYER_KEY_UP, kCmd},
      {"x\tShift", "x", WINLAYER_KEY_UP, kShift},
      {"x\tctrl", "x", kUnset, 0},
      // Insert gives way to the shortcut after its comma, with the modifiers read afresh.
      {"x\tIns, Ctrl+I", "x", 'i', kCmd},
      {"x\tAlt+Insert,  Shift+F2", "x", 0xF705, kShift},
      {"x\tIns", "x", WINLAYER_KEY_INSERT, 0},
      {"x\tIns,", "x", WINLAYER_KEY_INSERT, 0},
      {"x\tUnknown", "x", kUnset, 0},
  };
  for (const MenuTextCase& c : cases) {
    // The buffer starts with text so that the empty title of "&\tCtrl+Q" must have been written by
    // the call.
    char title[64] = "junk";
    uint16_t key = kUnset;
    UINT modifiers = 0;
    __filtnametobuf(title, c.text, sizeof title, &key, &modifiers);
    EXPECT_EQ(std::string(title), c.title) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(modifiers, c.modifiers) << c.text;
  }
}

TEST(MenuText, ModifiersAddToTheCallersMaskAndTitlesAreCutOnWholeCharacters) {
  char title[4];
  uint16_t key = 0;
  UINT modifiers = kShift;
  // The literal is split because a hex escape takes every hex digit that follows, and the e would
  // become part of it. Four bytes hold "Gr" and a NUL; the next letter needs two bytes and is left
  // out whole.
  __filtnametobuf(title,
                  "Gr\xC3\xBC\xC3\x9F"
                  "e\tAlt+Q",
                  sizeof title, &key, &modifiers);
  EXPECT_EQ(std::string(title), "Gr");
  EXPECT_EQ(key, 'Q') << "the caller's Shift makes the letter upper case";
  EXPECT_EQ(modifiers, kOpt);

  // Without both outputs only the title is written.
  modifiers = 0;
  // The key pointer is null, so the modifiers stay 0 although the text names Ctrl.
  __filtnametobuf(title, "&A\tCtrl+Q", sizeof title, nullptr, &modifiers);
  EXPECT_EQ(std::string(title), "A");
  EXPECT_EQ(modifiers, 0u);

  std::string longTitle(2000, 'a');
  char big[2048];
  __filtnametobuf(big, longTitle.c_str(), sizeof big, nullptr, nullptr);
  // The title is limited to 1023 bytes and a NUL even though the buffer has room for all 2000.
  EXPECT_EQ(std::string(big).size(), 1023u);
}

}  // namespace
