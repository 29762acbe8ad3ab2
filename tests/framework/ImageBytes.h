#pragma once
// First bytes of real images, enough for the signature checks.

#include <string_view>

namespace plugin::test {

inline constexpr std::string_view kPngBytes{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16};
inline constexpr std::string_view kJpegBytes{"\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11};
inline constexpr std::string_view kGifBytes{"GIF89a\x01\0\x01\0", 10};
inline constexpr std::string_view kWebpBytes{"RIFF\x24\0\0\0WEBPVP8 ", 16};

}  // namespace plugin::test
