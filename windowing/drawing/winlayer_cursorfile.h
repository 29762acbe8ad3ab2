#pragma once
// Cursor files and the built-in cursor pictures, without a display. Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

struct WinLayerCursorFile {
  int hotspotX = 0;
  int hotspotY = 0;
  // The same file as an icon file (type 1, planes 1, bit count 0 in the directory entry), for
  // an icon decoder; never written to disk.
  std::vector<uint8_t> iconBytes;
};

// A ".cur" file of one image: reserved 0, type 2, count 1, a directory entry whose reserved
// byte is 0 and whose image lies inside the data. False for anything else.
bool WINLAYER_ParseCursorFile(const uint8_t* data, size_t size, WinLayerCursorFile* out);

// The built-in 16 x 16 pictures: each byte is grey level (high nibble, 0 black) and opacity
// (low nibble, 0 transparent).
enum class WinLayerCursorPicture { Move, DiagonalResize, NotAllowed };
void WINLAYER_DrawCursorPicture(WinLayerCursorPicture which, uint8_t out[256]);
// Reverses each row (the other diagonal).
void WINLAYER_MirrorCursorPicture(const uint8_t in[256], uint8_t out[256]);
