/*
 * Splits a Win32 item text into the title a menu shows and the shortcut written after a tab. The
 * title loses its '&' mnemonic marks; the shortcut is read as modifier prefixes followed by a key
 * name and becomes a key character with modifier bits. "&Open\tCtrl+O" gives "Open", 'o' and the
 * Command modifier.
 */
#include "windowing/menus/winlayer_menutext.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "windowing/system/winlayer_textcut.h"

namespace {

constexpr int kMaxTitleBytes = 1023;
constexpr size_t kMaxKeyNameBytes = 127;

struct Prefix {
  const char* text;
  UINT modifier;
};

// "Ctrl+" is the Command key's stand-in, "Win+" the Control key's.
constexpr Prefix kPrefixes[] = {
    {"Ctrl+", WINLAYER_KEYMOD_COMMAND},
    {"Alt+", WINLAYER_KEYMOD_OPTION},
    {"Shift+", WINLAYER_KEYMOD_SHIFT},
    {"Win+", WINLAYER_KEYMOD_CONTROL},
};

// kStart accepts longer spellings: "Ins" also matches "Insert", and "Esc" matches "Escape".
enum class Match { kWhole, kStart };

struct KeyName {
  const char* name;
  Match match;
  uint16_t key;
};

// Compared without regard to case, first match wins.
constexpr KeyName kKeyNames[] = {
    {"Up", Match::kWhole, WINLAYER_KEY_UP},
    {"Down", Match::kWhole, WINLAYER_KEY_DOWN},
    {"Left", Match::kWhole, WINLAYER_KEY_LEFT},
    {"Right", Match::kWhole, WINLAYER_KEY_RIGHT},
    {"Ins", Match::kStart, WINLAYER_KEY_INSERT},
    {"Del", Match::kStart, WINLAYER_KEY_DELETE},
    {"Back", Match::kStart, 8},
    {"Home", Match::kWhole, WINLAYER_KEY_HOME},
    {"End", Match::kWhole, WINLAYER_KEY_END},
    {"PageDown", Match::kWhole, WINLAYER_KEY_PAGEDOWN},
    {"PgDn", Match::kWhole, WINLAYER_KEY_PAGEDOWN},
    {"PageUp", Match::kWhole, WINLAYER_KEY_PAGEUP},
    {"PgUp", Match::kWhole, WINLAYER_KEY_PAGEUP},
    {"-", Match::kWhole, '-'},
    {"+", Match::kWhole, '+'},
    {"Enter", Match::kWhole, 13},
    {"Return", Match::kWhole, 13},
    {"Tab", Match::kWhole, 9},
    {"Esc", Match::kStart, 27},
    {",", Match::kWhole, ','},
    {"Click", Match::kWhole, WINLAYER_KEY_UP},
    {"(Click)", Match::kWhole, WINLAYER_KEY_UP},
    {"Doubleclick", Match::kWhole, WINLAYER_KEY_HOME},
    {"(Doubleclick)", Match::kWhole, WINLAYER_KEY_HOME},
};

// A modifier's name alone, written exactly so, is a key of its own.
constexpr Prefix kModifierNames[] = {
    {"Ctrl", WINLAYER_KEYMOD_COMMAND},
    {"Alt", WINLAYER_KEYMOD_OPTION},
    {"Shift", WINLAYER_KEYMOD_SHIFT},
    {"Win", WINLAYER_KEYMOD_CONTROL},
};

bool StartsWithNoCase(std::string_view s, std::string_view start) {
  // The size check comes first because a view need not end in a null byte.
  return s.size() >= start.size() && strncasecmp(s.data(), start.data(), start.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// F1 to F24, in either case; other numbers are no function key.
int FunctionKeyNumber(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || (name[0] != 'F' && name[0] != 'f')) return 0;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  // "F12" counts up to 12 and passes; "F25" gives 25 and is refused, so KeyOfName goes on to the
  // other names.
  return n >= 1 && n <= 24 ? n : 0;
}

// The key character of a key name, 0 for none; may change the modifiers.
uint16_t KeyOfName(std::string_view name, UINT& modifiers) {
  // The name must not be empty, since name[0] is read below; ParseShortcut stops before that.
  if (const int f = FunctionKeyNumber(name)) return static_cast<uint16_t>(WINLAYER_KEY_F1 + f - 1);
  if (name[0] >= '0' && name[0] <= '9') return static_cast<uint16_t>(name[0]);
  for (const KeyName& k : kKeyNames) {
    const bool matches =
        k.match == Match::kWhole ? EqualsNoCase(name, k.name) : StartsWithNoCase(name, k.name);
    if (matches) return k.key;
  }
  // Only upper-case letters are key names; Shift is then expressed by the letter's case.
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
    // "Shift+S" becomes 'S' with the Shift bit removed, plain "S" becomes 's'. Leaving the bit set
    // would state Shift twice.
    if (modifiers & WINLAYER_KEYMOD_SHIFT) {
      modifiers &= ~static_cast<UINT>(WINLAYER_KEYMOD_SHIFT);
      return static_cast<uint16_t>(name[0]);
    }
    return static_cast<uint16_t>(name[0] - 'A' + 'a');
  }
  for (const Prefix& m : kModifierNames) {
    if (name == m.text) {
      modifiers |= m.modifier;
      return WINLAYER_KEY_UP;
    }
  }
  return 0;
}

void ParseShortcut(const char* s, uint16_t* key, UINT* modifiers) {
  UINT mods = *modifiers;
  for (;;) {
    // Prefixes may come in any order, so the table is scanned until a whole pass finds none:
    // "Shift+Ctrl+S" takes Shift in the first pass and Ctrl in the second, leaving "S".
    for (bool more = true; more;) {
      more = false;
      for (const Prefix& p : kPrefixes) {
        const size_t n = std::strlen(p.text);
        if (strncasecmp(s, p.text, n) == 0) {
          mods |= p.modifier;
          s += n;
          more = true;
        }
      }
    }
    std::string_view name(s, strnlen(s, kMaxKeyNameBytes));
    // A name ends at a space or comma, but a leading comma is itself the key, so the search then
    // starts one character later and "Ctrl+," keeps ",".
    const size_t cut = name.find_first_of(" ,", name.substr(0, 1) == "," ? 1 : 0);
    const bool isCutAtComma = cut != std::string_view::npos && name[cut] == ',';
    name = name.substr(0, cut);
    if (name.empty()) break;
    // Insert has no key on these keyboards: a shortcut after the comma replaces it.
    if (isCutAtComma && StartsWithNoCase(name, "Ins")) {
      const char* next = s + cut + 1;
      while (*next == ' ') ++next;
      // For "Ctrl+Ins, Ctrl+C" parsing restarts at "Ctrl+C" with no modifiers and yields 'c' with
      // Command. With nothing after the comma, Insert itself is used.
      if (*next) {
        s = next;
        mods = 0;
        continue;
      }
    }
    // An unknown name leaves *key as it was, while the modifiers read so far are still stored.
    if (const uint16_t k = KeyOfName(name, mods)) *key = k;
    break;
  }
  *modifiers = mods;
}

}  // namespace

void __filtnametobuf(char* out, const char* text, int size, uint16_t* key, UINT* modifiers) {
  if (!text) text = "";
  std::string title;
  const char* p = text;
  for (; *p && *p != '\t'; ++p) {
    // '&' is dropped and the character after it taken literally, so "Save && Exit" becomes "Save &
    // Exit". A '&' right before the tab or the end just vanishes; breaking there leaves p on the
    // tab for the shortcut test below.
    if (*p == '&') {
      ++p;
      if (!*p || *p == '\t') break;
    }
    title += *p;
  }
  if (out && size > 0) {
    WINLAYER_CopyTextBounded(out, static_cast<size_t>(std::min(size, kMaxTitleBytes + 1)),
                             title.c_str());
  }
  // Without a tab, text after it, or both out-parameters, key and modifiers stay untouched, so the
  // caller must set them beforehand.
  if (key && modifiers && *p == '\t' && p[1]) ParseShortcut(p + 1, key, modifiers);
}
