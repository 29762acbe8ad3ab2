#pragma once
// A JPEG picture sent for one of a pedal's pictures that the program names ".png" (enclosure,
// fill, colour layer, knob, switch and LED sprites, thumbnail) is stored as a PNG of the same
// pixels, so that the file says what it holds and every reader of PNG sizes reads it. UI thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "authoring/PictureChecks.h"

namespace authoring {

// The PNG of a JPEG's pixels, turned as the JPEG's orientation tag says (as the page shows it);
// nothing when the bytes do not decode.
std::optional<std::vector<uint8_t>> JpegAsPng(std::span<const uint8_t> jpeg);

// The bytes to store for a picture under a ".png" name: a usable PNG as it is, a usable JPEG
// converted. Its verdict (CheckPicture's, then kNotAPicture for a JPEG that does not decode and
// kTooLarge for a PNG of it beyond the picture bounds); the bytes change only when usable.
PictureVerdict ConvertToPng(std::vector<uint8_t>& bytes);

// The same in PedalPictureRefusal's words, nullptr when usable.
const char* StoredAsPng(std::vector<uint8_t>& bytes);

}  // namespace authoring
