// Base64 of the file utilities. Encoding reuses the framework's encoder; decoding is the
// lenient kind that data URLs from the page need (line breaks and stray bytes skipped).

#include <algorithm>
#include <array>

#include "framework/UtilBase64.h"
#include "pedal/StompforgeFileUtils.h"

namespace {

// A multiple of 3, so only the last chunk carries padding; keeps each call within int.
constexpr size_t kEncodeChunkBytes = 3 * 1024 * 1024;

const std::array<int8_t, 256>& DecodeTable() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i)
      t[static_cast<unsigned char>(util_base64_alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

std::string StompforgeFileUtils::Base64Encode(std::span<const uint8_t> bytes) {
  // One spare character for the terminating zero the encoder writes after each chunk.
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  size_t written = 0;
  for (size_t offset = 0; offset < bytes.size(); offset += kEncodeChunkBytes) {
    const size_t length = std::min(kEncodeChunkBytes, bytes.size() - offset);
    util_base64encode(bytes.data() + offset, text.data() + written, static_cast<int>(length));
    written += (length + 2) / 3 * 4;
  }
  text.pop_back();
  return text;
}

std::vector<uint8_t> StompforgeFileUtils::Base64Decode(std::string_view text) {
  const std::array<int8_t, 256>& table = DecodeTable();
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int8_t value = table[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<uint8_t>((bits >> pending) & 0xFF));
    }
  }
  return bytes;
}

std::vector<uint8_t> StompforgeFileUtils::DecodeDataUrl(const std::string& text) {
  static constexpr std::string_view kMarker = "base64,";
  const size_t at = text.find(kMarker);
  if (at == std::string::npos) return {};
  return Base64Decode(std::string_view(text).substr(at + kMarker.size()));
}
