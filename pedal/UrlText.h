#pragma once
// Byte-to-text forms used in URLs: standard base64 and the percent-encoding of paths in
// custom-scheme URLs. The lowest layer owns them so that the file utilities and the
// framework's web view share one implementation. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pedaltext {

// The base64 alphabet of RFC 4648 ("+" and "/"), without padding.
inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the padded base64 text of `size` bytes to `out`, which holds (size + 2) / 3 * 4
// characters; no terminating zero.
void Base64EncodeInto(const uint8_t* bytes, size_t size, char* out);

// Copies ASCII letters, digits and "/-._~"; every other byte (each byte of a multi-byte
// UTF-8 character included) becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncodePath(std::string_view path);

}  // namespace pedaltext
