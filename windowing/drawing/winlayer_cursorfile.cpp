/*
 * Turns a one-image cursor file into icon bytes plus a hotspot, and draws three small cursor
 * pictures pixel by pixel. The hotspot is read from the input because the same fields in the copy
 * are then overwritten with planes and bit count. The pictures are built from strokes that go
 * through one plotting helper, and a finished picture can be mirrored in a separate step. No state
 * is kept between calls.
 */
#include "windowing/drawing/winlayer_cursorfile.h"

#include <cmath>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint8_t kClear = 0x00;
constexpr uint8_t kBlack = 0x0F;
constexpr uint8_t kWhite = 0xFF;

// A black stroke with a white rim on a clear picture.
void Plot(uint8_t* px, int x, int y) {
  if (x < 0 || x > 15 || y < 0 || y > 15) return;
  px[y * 16 + x] = kBlack;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      // Only clear pixels take the rim, so it never covers black, while a later stroke may blacken
      // an earlier rim. The order of strokes therefore does not matter.
      if (nx >= 0 && nx <= 15 && ny >= 0 && ny <= 15 && px[ny * 16 + nx] == kClear)
        px[ny * 16 + nx] = kWhite;
    }
}

}  // namespace

bool WINLAYER_ParseCursorFile(const uint8_t* data, size_t size, WinLayerCursorFile* out) {
  if (!data || !out || size < 6 + 16) return false;
  if (Le16(data) != 0 || Le16(data + 2) != 2 || Le16(data + 4) != 1) return false;
  const uint8_t* entry = data + 6;
  if (entry[3] != 0) return false;
  const uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
  // Compared by subtraction because offset + bytes could wrap in 32 bits. With 100 bytes of data
  // and offset 22, at most 78 are accepted.
  if (bytes == 0 || offset < 22 || offset > size || bytes > size - offset) return false;
  out->hotspotX = Le16(entry + 4);
  out->hotspotY = Le16(entry + 6);
  out->iconBytes.assign(data, data + size);
  uint8_t* icon = out->iconBytes.data();
  icon[2] = 1;      // type: icon
  icon[6 + 4] = 1;  // planes
  icon[6 + 5] = 0;
  icon[6 + 6] = 0;  // bit count: taken from the image
  icon[6 + 7] = 0;
  return true;
}

void WINLAYER_DrawCursorPicture(WinLayerCursorPicture which, uint8_t out[256]) {
  std::memset(out, kClear, 256);
  switch (which) {
    case WinLayerCursorPicture::Move:
      for (int i = 1; i <= 14; ++i) {
        Plot(out, i, 8);
        Plot(out, 8, i);
      }
      // For the left end, i = 1 to 3 plots from (2, 7) and (2, 9) out to (4, 5) and (4, 11),
      // behind the tip at (1, 8).
      for (int i = 1; i <= 3; ++i) {  // heads at the four ends
        Plot(out, 1 + i, 8 - i);
        Plot(out, 1 + i, 8 + i);
        Plot(out, 14 - i, 8 - i);
        Plot(out, 14 - i, 8 + i);
        Plot(out, 8 - i, 1 + i);
        Plot(out, 8 + i, 1 + i);
        Plot(out, 8 - i, 14 - i);
        Plot(out, 8 + i, 14 - i);
      }
      break;
    case WinLayerCursorPicture::DiagonalResize:
      for (int i = 2; i <= 13; ++i) Plot(out, i, i);
      for (int i = 0; i <= 3; ++i) {
        Plot(out, 2 + i, 2);
        Plot(out, 2, 2 + i);
        Plot(out, 13 - i, 13);
        Plot(out, 13, 13 - i);
      }
      break;
    case WinLayerCursorPicture::NotAllowed:
      for (int a = 0; a < 64; ++a) {
        const double t = a * 2 * M_PI / 64;
        // Rounding puts the ring on columns and rows 2 to 14: 13.5 becomes 14 and 1.5 becomes 2.
        Plot(out, static_cast<int>(std::lround(7.5 + 6 * std::cos(t))),
             static_cast<int>(std::lround(7.5 + 6 * std::sin(t))));
      }
      for (int i = 4; i <= 11; ++i) Plot(out, i, i);
      break;
  }
}

void WINLAYER_MirrorCursorPicture(const uint8_t in[256], uint8_t out[256]) {
  // The arrays must not overlap: in place, the right half would read pixels already overwritten.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) out[y * 16 + x] = in[y * 16 + 15 - x];
}
