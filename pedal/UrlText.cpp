/*
 * Turns bytes into ASCII text: base64 fills the caller's buffer three bytes at a time,
 * percent-encoding builds a new string byte by byte.
 */
#include "pedal/UrlText.h"

namespace pedaltext {

void Base64EncodeInto(const uint8_t* bytes, size_t size, char* out) {
  size_t i = 0;
  // Adding to i avoids size - 2, which would wrap for sizes below 2.
  for (; i + 2 < size; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = kBase64Alphabet[(v >> 6) & 63];
    *out++ = kBase64Alphabet[v & 63];
  }
  const size_t rest = size - i;
  if (rest == 0) return;
  // The missing low bytes count as zero: a lone 0x4D gives v = 0x4D0000, indices 19 and 16, so
  // "TQ==".
  const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  *out++ = kBase64Alphabet[(v >> 18) & 63];
  *out++ = kBase64Alphabet[(v >> 12) & 63];
  *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
  *out = '=';
}

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Unsigned, so bytes from 0x80 up give table indices 0 to 15 below: 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool isKept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                        c == '~';
    if (isKept) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace pedaltext
