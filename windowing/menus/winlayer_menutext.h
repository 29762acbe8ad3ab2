#pragma once
// Win32 menu item texts ("&Save Screenshot\tCtrl+Shift+S") split into the plain title and the
// key equivalent with its modifier mask that the toolkit's menus take. Any thread.

#include <cstdint>

#include "windowing/system/winlayer_types.h"

// Writes the title (the text up to the first TAB, '&' markers removed, "&&" giving '&') into
// out, at most min(size, 1024) bytes with the NUL, cut on a whole UTF-8 character. When key and
// modifiers are both given and a shortcut follows the TAB: ORs its WINLAYER_KEYMOD_* bits into
// *modifiers and sets *key to its key character (a letter, digit or punctuation character, or
// a WINLAYER_KEY_* code); an unknown key name leaves *key as it was, the modifiers read stay.
void __filtnametobuf(char* out, const char* text, int size, uint16_t* key, UINT* modifiers);
