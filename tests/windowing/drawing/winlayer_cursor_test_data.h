#pragma once
// A ".cur" file of one 2 x 2 image (32 bits a pixel, opaque red) with its hotspot at (1, 0).

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> TwoByTwoCursorFile() {
  static const uint8_t bytes[] = {0,  0, 2,   0,   1, 0,  // reserved, type 2, count 1
                                  2,  2, 0,   0,   1, 0, 0,   0,   64, 0, 0,   0,   22,  0,
                                  0,  0,  // 2 x 2, hotspot (1, 0), 64 bytes at 22
                                  40, 0, 0,   0,   2, 0, 0,   0,   4,  0, 0,   0,   1,   0,
                                  32, 0,  // image header: height doubled, 32 bits
                                  0,  0, 0,   0,   0, 0, 0,   0,   0,  0, 0,   0,   0,   0,
                                  0,  0, 0,   0,   0, 0, 0,   0,   0,  0, 0,   0,   255, 255,
                                  0,  0, 255, 255, 0, 0, 255, 255, 0,  0, 255, 255,  // BGRA pixels
                                  0,  0, 0,   0,   0, 0, 0,   0};  // AND mask: all shown
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}
