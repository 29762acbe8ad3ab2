#include "windowing/system/winlayer_textcut.h"

#include <cstring>

size_t WINLAYER_CopyTextBounded(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return 0;
  if (!src) src = "";
  const size_t len = std::strlen(src);
  size_t n = len < size - 1 ? len : size - 1;
  if (n < len) {
    // Step back over continuation bytes to the start of the character that does not fit; a
    // character has at most three of them, so longer runs are malformed input cut as bytes.
    size_t back = n;
    int steps = 0;
    while (back > 0 && steps < 3 && (static_cast<unsigned char>(src[back]) & 0xC0) == 0x80) {
      --back;
      ++steps;
    }
    if ((static_cast<unsigned char>(src[back]) & 0xC0) != 0x80) n = back;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}
