/*
 * Turns byte strings of uncertain encoding into valid UTF-8, and copies such text back into fixed
 * buffers. Input that passes a strict check is returned unchanged. Otherwise a second scan drops
 * malformed sequences and counts bad bytes against well-formed multi-byte ones. Those counts
 * decide between the stripped text and a Latin-1 reading of the original bytes. The functions
 * share no state.
 */
#include "windowing/system/winlayer_strconv.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "windowing/system/winlayer_textcut.h"

namespace {

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the trail bytes are read, so a sequence cut off at the end of the text is
    // rejected and never read past.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (!IsContinuation(b)) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by sequence length: the lowest code point that needs that many bytes. C0 80 decodes
    // to 0, below 0x80 for length 2, so it is overlong.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string FromLatin1(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // 0xE9 becomes C3 A9: the top two bits go in the lead byte, the low six in the trail byte.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Repair {
  std::string kept;  // the text without its bad bytes
  size_t badBytes = 0;
  size_t goodMultiBytes = 0;  // bytes of well-formed sequences of 2 to 4 bytes
};

Repair DropBadSequences(std::string_view s) {
  Repair r;
  r.kept.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r.kept += s[i++];
      continue;
    }
    const size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
    bool complete = i + len <= s.size();
    for (size_t k = 1; complete && k < len; ++k) {
      complete = IsContinuation(static_cast<unsigned char>(s[i + k]));
    }
    if (!complete) {
      ++r.badBytes;
      ++i;
      continue;
    }
    if (len > 4) {
      r.badBytes += len;
      i += len;
      continue;
    }
    const unsigned char second = static_cast<unsigned char>(s[i + 1]);
    const bool overlong = (len == 2 && !(c & 0x1E)) ||
                          (len == 3 && !(c & 0x0F) && !(second & 0x20)) ||
                          (len == 4 && !(c & 0x07) && !(second & 0x30));
    if (overlong) {
      ++r.badBytes;
      // Only the lead byte is dropped; the bytes after it are examined again as possible leads.
      ++i;
      continue;
    }
    r.goodMultiBytes += len;
    r.kept.append(s.substr(i, len));
    i += len;
  }
  return r;
}

}  // namespace

std::string WINLAYER_CStringToCFString(const char* text) {
  const std::string_view s = text ? text : "";
  if (IsValidUtf8(s)) return std::string(s);
  const Repair r = DropBadSequences(s);
  // Few well-formed sequences against the bad bytes: the text is in a single-byte encoding,
  // and dropping its bytes would lose letters.
  const bool looksSingleByte =
      r.badBytes > 0 && r.goodMultiBytes < 5 * r.badBytes && 4 * r.goodMultiBytes < 3 * s.size();
  // The scan lets surrogates and some pairs of continuation bytes through, so the kept text is
  // checked strictly again. For "caf" plus E9, one bad byte and no good ones select Latin-1.
  if (!looksSingleByte && IsValidUtf8(r.kept)) return r.kept;
  return FromLatin1(s);
}

void WINLAYER_CFStringToCString(const char* string, char* buffer, int size) {
  // Rejecting sizes below 1 here also keeps a negative size from becoming huge in the cast to
  // size_t.
  if (!buffer || size < 1) return;
  buffer[0] = '\0';
  if (!string || size == 1) return;
  WINLAYER_CopyTextBounded(buffer, static_cast<size_t>(size), string);
}
