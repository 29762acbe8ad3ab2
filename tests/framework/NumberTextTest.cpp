/*
 * Checks that numbers are written and read with a decimal point while a comma locale is active,
 * including signs, rounding and malformed text.
 */
#include "framework/NumberText.h"

#include "tests/framework/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Fixed(double value, int decimals, bool showPlus = false) {
  UtilString out;
  plugin::AppendFixed(out, value, decimals, showPlus);
  return out.Get();
}

TEST(NumberText, AppendFixedWritesAPointWhateverTheLocale) {
  stompforge_test::ScopedCommaLocale locale;
  EXPECT_EQ(Fixed(0.5, 6), "0.500000");
  EXPECT_EQ(Fixed(-1234.5678, 2), "-1234.57");
  EXPECT_EQ(Fixed(2.5, 0), "2");  // an exact tie goes to even, as printf does
  EXPECT_EQ(Fixed(1.5, 1, true), "+1.5");
  EXPECT_EQ(Fixed(-1.5, 1, true), "-1.5");
  EXPECT_EQ(Fixed(0.0, 1, true), "0.0");
  EXPECT_EQ(Fixed(-0.0, 3), "0.000");
  EXPECT_EQ(Fixed(-0.0004, 3), "0.000");
  // 1e300 has 301 digits before the point; the point and six decimals add 7.
  EXPECT_EQ(Fixed(1e300, 6).size(), 301u + 7u);
}

TEST(NumberText, ParseNumberReadsLikeAtofInTheCLocale) {
  stompforge_test::ScopedCommaLocale locale;
  const std::pair<const char*, double> cases[] = {
      {"1.25", 1.25}, {"  -3.5", -3.5}, {"+7", 7.0},       {"2e3", 2000.0}, {"4.5dB", 4.5},
      {"1,5", 1.0},   {"", 0.0},        {"abc", 0.0},      {"--1", 0.0},    {"+-1", 0.0},
      {".5", 0.5},    {"1e-999", 0.0},  {"-1e-999", -0.0},
  };
  // -0.0 equals 0.0 in this comparison, so the sign of the underflowed result isn't checked. Text
  // after a valid number is ignored, which makes "1,5" read as 1.
  for (const auto& [text, expected] : cases) EXPECT_EQ(plugin::ParseNumber(text), expected) << text;
  EXPECT_EQ(plugin::ParseNumber("1e999"), HUGE_VAL);
  EXPECT_EQ(plugin::ParseNumber(nullptr), 0.0);
}

}  // namespace
