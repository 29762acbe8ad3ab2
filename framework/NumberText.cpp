/*
 * Converts between doubles and decimal text with to_chars and from_chars, which ignore the process
 * locale, while handling here what those two leave out: a plus sign, leading blanks and the minus
 * of a rounded zero.
 */
#include "framework/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace plugin {

void AppendFixed(UtilString& out, double value, int decimals, bool showPlus) {
  decimals = std::clamp(decimals, 0, 17);
  // Room for the largest double written in full with 17 decimals.
  char text[400];
  // The first byte stays free so that a plus sign can go in front without moving the digits.
  char* begin = text + 1;
  const auto result =
      std::to_chars(begin, text + sizeof(text) - 1, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return;
  *result.ptr = '\0';

  if (*begin == '-' && std::strspn(begin + 1, "0.") == static_cast<size_t>(result.ptr - begin - 1))
    ++begin;  // "-0.00" and "-0" show as zero
  else if (showPlus && *begin != '-' && value > 0)
    *--begin = '+';
  out.Append(begin);
}

double ParseNumber(const char* text) {
  if (!text) return 0.0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool isNegative = false;
  if (*p == '+' || *p == '-') {
    isNegative = *p == '-';
    ++p;
    // from_chars takes a minus sign of its own, so without this check "+-5" would read as -5.
    if (*p == '+' || *p == '-') return 0.0;
  }
  double value = 0.0;
  const auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  if (result.ec == std::errc::result_out_of_range) {
    // Like atof: too large gives infinity, too small gives zero.
    const char* exponent = std::find_if(p, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
    const bool isTiny = exponent != result.ptr && exponent[1] == '-';
    value = isTiny ? 0.0 : HUGE_VAL;
  }
  return isNegative ? -value : value;
}

}  // namespace plugin
