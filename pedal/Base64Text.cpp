// Base64 of the file utilities; decoding is the lenient kind that data URLs from the page
// need (line breaks and stray bytes skipped).

#include "base/Base64.h"
#include "pedal/StompforgeFileUtils.h"

std::string StompforgeFileUtils::Base64Encode(std::span<const uint8_t> bytes) {
  return basetext::Base64Encode(bytes);
}

std::vector<uint8_t> StompforgeFileUtils::Base64Decode(std::string_view text) {
  return basetext::Base64DecodeLenient(text);
}

std::vector<uint8_t> StompforgeFileUtils::DecodeDataUrl(const std::string& text) {
  static constexpr std::string_view kMarker = "base64,";
  const size_t at = text.find(kMarker);
  if (at == std::string::npos) return {};
  return Base64Decode(std::string_view(text).substr(at + kMarker.size()));
}
