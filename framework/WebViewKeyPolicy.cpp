/*
 * Decides from a key's modifiers and character whether the menus or the page should get it.
 */
#include "framework/WebViewKeyPolicy.h"

#include <string_view>

namespace plugin {

bool KeyGoesToMenus(const KeyChord& chord) {
  if (!chord.isCtrl || chord.isShift || chord.isAlt || chord.isSuper) return false;
  char32_t c = chord.unmodifiedChar;
  // With Caps Lock on, Ctrl+C may arrive as 'C'; folded to 'c', it is found in the list.
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  constexpr std::u32string_view kMenuKeys = U",achqsvwxz";
  return c != 0 && kMenuKeys.find(c) != std::u32string_view::npos;
}

}  // namespace plugin
