#pragma once
// A small JPEG of the given size as its frame header says, the frame following an application
// segment as a camera's does: enough for every reader of image sizes.

#include <cstdint>
#include <string>

namespace testsupport {

inline std::string Jpeg(uint16_t width, uint16_t height) {
  std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  bytes += std::string("\xFF\xC0\x00\x11\x08", 5);
  for (const uint16_t v : {height, width}) {
    bytes.push_back(static_cast<char>(v >> 8));
    bytes.push_back(static_cast<char>(v & 0xFF));
  }
  return bytes + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
}

}  // namespace testsupport
