#pragma once
// ASCII rules shared by the config reader, capture selection and quick setup. Capture
// names are bytes, so nothing here depends on the locale. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pedaltext {

inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lowers "A".."Z" only; every other byte (UTF-8 included) is kept.
std::string Lower(std::string_view text);

// The whole text as a base-10 integer within 32 bits: leading white space and one sign
// allowed, nothing after the digits.
std::optional<int32_t> WholeInt32(std::string_view text);

// True when the file name's extension is ".nam" in any ASCII case (a name that starts with
// its only "." has none).
bool HasNamExtension(const std::filesystem::path& file);

}  // namespace pedaltext
