/*
 * Folds ASCII case, parses whole numbers and tests file extensions with the header's character
 * tests.
 */
#include "pedal/TextRules.h"

namespace pedaltext {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

std::optional<int32_t> WholeInt32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blank text or a lone sign has no digits, so it is no number.
  if (i == text.size()) return std::nullopt;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Tested after each digit, so the int64 cannot overflow however long the text is. 2147483648
    // passes because "-2147483648" is valid; the check below rejects it when positive.
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool HasNamExtension(const std::filesystem::path& file) {
  return Lower(file.extension().native()) == ".nam";
}

}  // namespace pedaltext
