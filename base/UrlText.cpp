/*
 * Encodes a path in one pass over its bytes, slashes kept so folders stay separate.
 */
#include "base/UrlText.h"

namespace basetext {

std::string PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Unsigned, since a negative char would shift to a negative index: byte 0xC3 gives 12 and 3,
    // so "%C3".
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

}  // namespace basetext
