#pragma once
// The first bytes of a PNG of the given size: enough for every reader of image sizes.

#include <cstdint>
#include <string>

namespace testsupport {

inline std::string PngHeader(uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  return bytes;
}

}  // namespace testsupport
