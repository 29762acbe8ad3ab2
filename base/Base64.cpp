/*
 * Converts bytes to base64 text and back in 6-bit steps. Encoding joins three bytes into a 24-bit
 * number and cuts it into four alphabet indexes. Decoding looks characters up in a table built at
 * compile time from the same alphabet; the strict decoder only checks the text, then hands it to
 * the lenient one.
 */
#include "base/Base64.h"

#include <array>

namespace basetext {

namespace {

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

void Base64EncodeInto(const uint8_t* bytes, size_t size, char* out) {
  size_t i = 0;
  // `i + 2 < size` and not `i < size - 2`, which would wrap round for sizes below two.
  for (; i + 2 < size; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *out++ = kBase64Alphabet[(v >> 18) & 63];
    *out++ = kBase64Alphabet[(v >> 12) & 63];
    *out++ = kBase64Alphabet[(v >> 6) & 63];
    *out++ = kBase64Alphabet[v & 63];
  }
  const size_t rest = size - i;
  if (rest == 0) return;
  // Missing bytes count as zero bits: the single byte 0x4D gives the indexes 19 and 16, so "TQ==".
  const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  *out++ = kBase64Alphabet[(v >> 18) & 63];
  *out++ = kBase64Alphabet[(v >> 12) & 63];
  *out++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
  *out = '=';
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  Base64EncodeInto(bytes.data(), bytes.size(), text.data());
  return text;
}

std::vector<uint8_t> Base64DecodeLenient(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  // Only the lowest `pending` bits still wait for a byte; used ones linger above them, and the
  // 0xFF mask cuts those off.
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

std::optional<std::vector<uint8_t>> Base64DecodeStrict(std::string_view text) {
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Padding has to complete a group of four: "TQ==" and the bare "TQ" pass, "TQ=" is refused.
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - padding);
  // One character left over carries only 6 bits: no byte can end there.
  if (body.size() % 4 == 1) return std::nullopt;
  for (const char c : body)
    if (kDecodeTable[static_cast<unsigned char>(c)] < 0) return std::nullopt;
  return Base64DecodeLenient(body);
}

}  // namespace basetext
