/*
 * Turns bytes into base64 text and back: encoding is handed to basetext::Base64EncodeInto, while
 * decoding runs here through a 256-entry lookup table built at compile time from the alphabet.
 */
#include "framework/UtilBase64.h"

#include <array>

#include "base/Base64.h"

// constexpr so the decode table below is made from it at compile time; still extern (header).
constexpr char util_base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {
constexpr signed char kInvalid = -1;

constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(util_base64_alphabet[i])] = static_cast<signed char>(i);
  return table;
}

constexpr std::array<signed char, 256> kDecodeTable = MakeDecodeTable();
}  // namespace

void util_base64encode(const unsigned char* in, char* out, int len) {
  const size_t size = len > 0 ? static_cast<size_t>(len) : 0;
  basetext::Base64EncodeInto(in, size, out);
  out[(size + 2) / 3 * 4] = '\0';
}

int util_base64decode(const char* in, unsigned char* out, int maxLen) {
  if (!in || maxLen < 1) return 0;
  int written = 0;
  unsigned bits = 0;
  int pending = 0;
  for (const char* p = in; written < maxLen; ++p) {
    const signed char v = kDecodeTable[static_cast<unsigned char>(*p)];
    if (v == kInvalid) break;
    bits = (bits << 6) | static_cast<unsigned>(v);
    pending += 6;
    // A byte leaves as soon as 8 bits have collected: the first character brings 6, the second
    // makes 12, so one byte goes out and 4 bits stay. Bits left over at the end are dropped, so
    // "QQ" decodes to the single byte 'A'.
    if (pending >= 8) {
      pending -= 8;
      out[written++] = static_cast<unsigned char>((bits >> pending) & 0xFF);
    }
  }
  return written;
}
