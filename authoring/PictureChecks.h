#pragma once
// Every picture the program stores (a pedal's enclosure, fill, colour, thumbnail, control
// sprites and layers, the control assets and the main background) passes the one check
// (CheckPicture; the advanced layers' LayerImageRefusal words its verdict): a PNG or JPEG picture
// within 16 MiB, 32 megapixels and 16384 pixels a side, so that nothing stored asks the page to
// decode more. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace authoring {

enum class PictureVerdict { kUsable, kNotAPicture, kTooLarge };

PictureVerdict CheckPicture(std::span<const uint8_t> bytes);
// The same for the regular file open at `fd`, read from its start (its offset is left as it
// was); a file larger than the byte bound is refused without being read.
PictureVerdict CheckPictureFile(int fd);

// The refusal of a picture, `subject` being what the user knows it as ("The selected
// background image"): "<subject> is not a PNG or JPEG picture." or "<subject> is larger than
// 16 MiB, 32 megapixels or 16384 pixels a side."; empty for a usable one.
std::string PictureRefusal(PictureVerdict verdict, std::string_view subject);
// The same where the two sentences are fixed: one of them, or nullptr for a usable picture.
const char* VerdictRefusal(PictureVerdict verdict, const char* notAPicture, const char* tooLarge);

// The refusals of the pedal's own pictures, as the save and the quick setup answer them.
inline constexpr const char* kPedalPictureNotAPicture =
    "A picture of the pedal is not a PNG or JPEG picture.";
inline constexpr const char* kPedalPictureTooLarge =
    "A picture of the pedal is larger than 16 MiB, 32 megapixels or 16384 pixels a side.";
// One of those for `bytes`, or nullptr for a usable picture.
const char* PedalPictureRefusal(std::span<const uint8_t> bytes);
// The same for a verdict already found.
const char* PedalPictureRefusal(PictureVerdict verdict);

}  // namespace authoring
