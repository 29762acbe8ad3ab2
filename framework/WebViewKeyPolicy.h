#pragma once
// Which keys pressed while the web view has focus go on to the window's menu accelerators
// instead of the page. Plain logic; the GTK key hook applies it.

namespace plugin {

struct KeyChord {
  char32_t unmodifiedChar = 0;  // the key's character without modifiers (0 for none)
  bool isCtrl = false;          // the menu modifier of this platform
  bool isShift = false;
  bool isAlt = false;
  bool isSuper = false;
};

// True for Ctrl alone with one of , a c h q s v w x z (case ignored): the window's menus
// handle these. Every other key belongs to the page.
bool KeyGoesToMenus(const KeyChord& chord);

}  // namespace plugin
