// Base64 of the file utilities; decoding is the lenient kind that data URLs from the page
// need (line breaks and stray bytes skipped).

#include <array>

#include "pedal/StompforgeFileUtils.h"
#include "pedal/UrlText.h"

namespace {

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(pedaltext::kBase64Alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string StompforgeFileUtils::Base64Encode(std::span<const uint8_t> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  pedaltext::Base64EncodeInto(bytes.data(), bytes.size(), text.data());
  return text;
}

std::vector<uint8_t> StompforgeFileUtils::Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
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
