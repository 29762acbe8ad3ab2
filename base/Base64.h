#pragma once
// Standard base64 (RFC 4648 alphabet "+" and "/", "=" padding, no line breaks): one
// implementation for the file utilities' data URLs and the framework's page messages.
// Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace basetext {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the padded base64 text of `size` bytes to `out`, which holds (size + 2) / 3 * 4
// characters; no terminating zero.
void Base64EncodeInto(const uint8_t* bytes, size_t size, char* out);
std::string Base64Encode(std::span<const uint8_t> bytes);

// Lenient, for data URLs: bytes outside the alphabet (line breaks, URL-safe "-" and "_") are
// skipped, the first "=" ends the input, leftover bits under a byte are dropped. Never fails.
std::vector<uint8_t> Base64DecodeLenient(std::string_view text);

// Strict, for messages: only alphabet characters, then at most two "=" that make the length
// a multiple of four (the "=" may also be left out); nothing for anything else (a line break,
// a stray character, "=" inside the text). The empty text gives no bytes.
std::optional<std::vector<uint8_t>> Base64DecodeStrict(std::string_view text);

}  // namespace basetext
