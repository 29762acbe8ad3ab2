/*
 * Reads and writes profile files through the tables that WINLAYER_Internal_IniFileFor hands out.
 * Public calls reach those tables under m_mutex, directly or through another public call, and
 * helpers ending in Locked expect it to be held. Values stay in the table as stored and are
 * trimmed on the way out. A write changes the table first, then passes it to
 * WINLAYER_Internal_WriteBackIni, and is skipped when nothing would change in a single key or a
 * deletion.
 */
#include "windowing/system/winlayer_ini.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "windowing/system/winlayer_inifile.h"
#include "windowing/system/winlayer_textcut.h"

namespace {

// Held for as long as a pointer into a table is in use, since another thread's insert or delete
// could move the entries. It is not recursive: no public function here may be called with it held.
std::mutex m_mutex;
std::optional<std::string> g_winlayer_defini;  // guarded by m_mutex

std::string DefaultProfilePathLocked() {
  if (g_winlayer_defini) return *g_winlayer_defini;
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = "/tmp";
  return std::string(home) + "/.libWinLayer.ini";
}

// Never cut: a shortened path would name another file.
std::string ResolveProfilePathLocked(const char* file) {
  // A name with a slash is a path of its own; other names become siblings of the default profile.
  if (file && std::strchr(file, '/')) return file;
  std::string path = DefaultProfilePathLocked();
  if (!file || !*file) return path;
  // With the default /home/u/.libWinLayer.ini, "colors" gives /home/u/.libWinLayer_colors.ini and
  // "colors.INI" keeps its own ending. The search stops at a separator so that a dot in a folder's
  // name is not cut.
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') break;
    if (path[i] == '.') {
      path.resize(i);
      break;
    }
  }
  bool hasIniEnding = false;
  for (size_t i = std::strlen(file); i-- > 0;) {
    if (file[i] == '/' || file[i] == '\\') break;
    if (file[i] == '.') {
      hasIniEnding = strcasecmp(file + i, ".ini") == 0;
      break;
    }
  }
  return path + "_" + file + (hasIniEnding ? "" : ".ini");
}

WinLayerIniFile& FileLocked(const char* file) {
  return WINLAYER_Internal_IniFileFor(ResolveProfilePathLocked(file));
}

// Values read back without surrounding blanks and without one pair of enclosing quotes.
std::string_view Trimmed(std::string_view v) {
  const size_t start = v.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  v = v.substr(start, v.find_last_not_of(" \t") - start + 1);
  // Blanks inside the quotes survive. The length test keeps a lone quote from counting as a pair.
  if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'')) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// Null when the section, the key or its value is missing.
const std::string* FindValueLocked(WinLayerIniFile& ini, const char* section, const char* key) {
  // The names must not be null, as the look-up builds strings from them. The result points into
  // the table and holds only under the mutex, until the table changes.
  const WinLayerIniKeys* keys = ini.sections.Get(section);
  return keys ? keys->Get(key) : nullptr;
}

int CopyNameList(const std::string& list, char* buffer, int size) {
  // Needs size of at least 2, which the caller ensures, for the two closing zeros. Names "a" and
  // "b" make 4 characters; in a buffer of 5 they are cut to 3, and 3 is returned.
  const size_t n = std::min(list.size(), static_cast<size_t>(size - 2));
  std::memcpy(buffer, list.data(), n);
  buffer[n] = '\0';
  buffer[n + 1] = '\0';
  return static_cast<int>(n);
}

// An entry takes one line of the file, so a break inside a name or value would split it. Null has
// none.
bool HasLineBreak(const char* s) {
  return s && std::strpbrk(s, "\r\n");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void WINLAYER_Internal_SetDefaultProfile(const char* path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (path) {
    g_winlayer_defini = path;
  } else {
    g_winlayer_defini.reset();
  }
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, int size, const char* file) {
  if (!buffer || size < 1) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  WinLayerIniFile& ini = FileLocked(file);
  // A value is read only when both names are given. A null section lists the sections, whatever
  // the key; a null key lists the section's keys.
  if (section && key) {
    const std::string* value = FindValueLocked(ini, section, key);
    // The default is copied as given, without trimming.
    if (!value) return static_cast<int>(WINLAYER_CopyTextBounded(buffer, size, defaultValue));
    const std::string trimmed(Trimmed(*value));
    return static_cast<int>(WINLAYER_CopyTextBounded(buffer, size, trimmed.c_str()));
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::string list;
  const auto addNames = [&list](const auto& table) {
    for (const auto& entry : table.Entries()) {
      // An empty name would look like the end of the list.
      if (entry.first.empty()) continue;
      list += entry.first;
      list += '\0';
    }
  };
  if (!section) {
    addNames(ini.sections);
  } else if (const WinLayerIniKeys* keys = ini.sections.Get(section)) {
    addNames(*keys);
  }
  return CopyNameList(list, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  char text[512];
  // Takes the mutex itself, so it must not be held here.
  GetPrivateProfileString(section, key, "", text, sizeof text, file);
  if (!text[0]) return defaultValue;
  // Wraps like atoi on out-of-range text, without its undefined behaviour.
  const int n = static_cast<int>(std::strtol(text, nullptr, 10));
  // strtol gives 0 both for a zero and for text that is no number; the first character tells them
  // apart. "0" yields 0, "abc" the default.
  return n != 0 || text[0] == '0' ? n : defaultValue;
}

int GetPrivateProfileSection(const char* section, char* buffer, unsigned size, const char* file) {
  if (!buffer || size < 2) {
    if (buffer && size == 1) buffer[0] = '\0';
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  WinLayerIniFile& ini = FileLocked(file);
  const WinLayerIniKeys* keys = section ? ini.sections.Get(section) : nullptr;
  if (!keys) {
    buffer[0] = buffer[1] = '\0';
    return 0;
  }
  const size_t room = size - 2;
  size_t pos = 0;
  const auto put = [&](std::string_view s) {
    // pos never exceeds room here, so the subtraction cannot wrap: an entry that fills the buffer
    // returns below.
    const size_t n = std::min(s.size(), room - pos);
    // A blank value is an empty view without storage: nothing to copy, and no null source.
    if (n > 0) std::memcpy(buffer + pos, s.data(), n);
    pos += n;
  };
  for (const auto& [k, v] : keys->Entries()) {
    put(k);
    put("=");
    put(Trimmed(v));
    buffer[pos++] = '\0';
    // The buffer is full: with size 8, "ab=cdefg" is cut to "ab=cde", two zeros follow and 6 is
    // returned.
    if (pos == size - 1) {
      buffer[pos] = '\0';
      return static_cast<int>(size - 2);
    }
  }
  buffer[pos] = '\0';
  return static_cast<int>(pos);
}

BOOL GetPrivateProfileStruct(const char* section, const char* key, void* out, int count,
                             const char* file) {
  if (count < 0 || !key || !section || (count > 0 && !out)) return FALSE;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string* value = FindValueLocked(FileLocked(file), section, key);
    // Copied, so that decoding can run after the mutex is released.
    if (value) text = Trimmed(*value);
  }
  // Two digits for each byte and two for the checksum: a count of 2 needs exactly 6 characters.
  if (text.size() != 2 * static_cast<size_t>(count) + 2) return FALSE;
  unsigned char* bytes = static_cast<unsigned char*>(out);
  unsigned sum = 0;
  for (int i = 0; i <= count; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return FALSE;
    const unsigned b = static_cast<unsigned>(hi * 16 + lo);
    // The last pair is compared with the sum's low byte and not stored. The bytes before it are
    // already in out, even when the answer is FALSE.
    if (i == count) return b == (sum & 0xFF) ? TRUE : FALSE;
    bytes[i] = static_cast<unsigned char>(b);
    sum += b;
  }
  return FALSE;
}

namespace {

// Runs a write under the mutex; errno of a failure outlives the mutex's release.
template <typename Write>
BOOL WriteUnderLock(const char* file, Write write) {
  BOOL written = FALSE;
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    written = write(FileLocked(file));
    error = errno;
  }
  if (!written) errno = error;
  return written;
}

BOOL Refused() {
  errno = EINVAL;
  return FALSE;
}

}  // namespace

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (!section || (key && !*key)) return Refused();
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return Refused();
  return WriteUnderLock(file, [&](WinLayerIniFile& ini) -> BOOL {
    if (!key) {
      // Deleting what is not there succeeds without touching the file; the same holds for a key
      // below.
      if (!ini.sections.Delete(section)) return TRUE;
      return WINLAYER_Internal_WriteBackIni(ini) ? TRUE : FALSE;
    }
    WinLayerIniKeys* keys = ini.sections.Get(section);
    if (!value) {
      if (!keys || !keys->Delete(key)) return TRUE;
      return WINLAYER_Internal_WriteBackIni(ini) ? TRUE : FALSE;
    }
    if (!keys) keys = &ini.sections.Insert(section, WinLayerIniKeys());
    const std::string* old = keys->Get(key);
    // Compared with the stored text, not the trimmed one, so adding quotes or blanks still counts
    // as a change.
    if (old && *old == value) return TRUE;
    keys->Insert(key, value);
    return WINLAYER_Internal_WriteBackIni(ini) ? TRUE : FALSE;
  });
}

BOOL WritePrivateProfileSection(const char* section, const char* keyValues, const char* file) {
  if (!section || HasLineBreak(section)) return Refused();
  // The list is a run of zero-terminated strings ended by an empty one. All are checked before the
  // table is touched, so a refusal changes nothing.
  for (const char* p = keyValues; p && *p; p += std::strlen(p) + 1) {
    if (HasLineBreak(p)) return Refused();
  }
  return WriteUnderLock(file, [&](WinLayerIniFile& ini) -> BOOL {
    WinLayerIniKeys* keys = ini.sections.Get(section);
    if (keys) {
      // The new list replaces the old keys. An empty list leaves an existing section without keys,
      // but does not create a missing one.
      keys->DeleteAll();
    } else {
      if (!keyValues || !*keyValues) return TRUE;
      keys = &ini.sections.Insert(section, WinLayerIniKeys());
    }
    for (const char* p = keyValues; p && *p; p += std::strlen(p) + 1) {
      // Only the first 8191 characters are searched for the '=', as the key may be no longer.
      const void* eq = std::memchr(p, '=', strnlen(p, 8191));
      if (!eq) continue;
      const char* e = static_cast<const char*>(eq);
      // Splits at the first '=': "a=b=c" stores "b=c" under "a". When a name repeats, the later
      // value wins.
      keys->Insert(std::string(p, e), std::string(e + 1));
    }
    return WINLAYER_Internal_WriteBackIni(ini) ? TRUE : FALSE;
  });
}

BOOL WritePrivateProfileStruct(const char* section, const char* key, const void* data, int count,
                               const char* file) {
  // Null data deletes the key, and a null key deletes the whole section.
  if (!key || !data) return WritePrivateProfileString(section, key, nullptr, file);
  if (count < 0) return Refused();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  try {
    text.reserve(2 * static_cast<size_t>(count) + 2);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return FALSE;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  unsigned sum = 0;
  for (int i = 0; i <= count; ++i) {
    // The extra last round writes the checksum: bytes 1 and 255 sum to 256, whose low byte is 0,
    // giving "01FF00". GetPrivateProfileStruct checks the same sum.
    const unsigned b = i < count ? bytes[i] : (sum & 0xFF);
    text += kHex[b >> 4];
    text += kHex[b & 15];
    sum += b;
  }
  return WritePrivateProfileString(section, key, text.c_str(), file);
}
