/*
 * Runs KeyGoesToMenus over a table of key chords and compares each answer with the one its row
 * expects. Ten characters, and capital Q as well, are expected to go to the menus when the first
 * modifier flag alone is set. One more flag, no flag, a zero character or a character outside that
 * set must give false.
 */
#include "framework/WebViewKeyPolicy.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

TEST(WebViewKeyPolicy, OnlyCtrlAloneWithAMenuKeyLeavesThePage) {
  struct Case {
    KeyChord chord;
    bool toMenus;
  };
  const Case cases[] = {
      {{U'q', true, false, false, false}, true},       {{U',', true, false, false, false}, true},
      {{U'a', true, false, false, false}, true},       {{U'c', true, false, false, false}, true},
      {{U'h', true, false, false, false}, true},       {{U's', true, false, false, false}, true},
      {{U'v', true, false, false, false}, true},       {{U'w', true, false, false, false}, true},
      {{U'x', true, false, false, false}, true},       {{U'z', true, false, false, false}, true},
      {{U'Q', true, false, false, false}, true},       {{U'r', true, false, false, false}, false},
      {{U'q', true, true, false, false}, false},       {{U'q', true, false, true, false}, false},
      {{U'q', true, false, false, true}, false},       {{U'q', false, false, false, false}, false},
      {{U',', false, false, false, false}, false},     {{0, true, false, false, false}, false},
      {{U'\u00e4', true, false, false, false}, false},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch. The cast prints the character as a
    // number, 113 for q, so the zero row is readable too.
    EXPECT_EQ(KeyGoesToMenus(c.chord), c.toMenus)
        << static_cast<unsigned>(c.chord.unmodifiedChar) << " ctrl=" << c.chord.isCtrl
        << " shift=" << c.chord.isShift << " alt=" << c.chord.isAlt << " super=" << c.chord.isSuper;
  }
}

}  // namespace
}  // namespace plugin
