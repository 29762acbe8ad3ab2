/*
 * Pins down how HTTP bodies, JSON members and percent-escaped text are converted, and which value
 * comes back when the input cannot be used. Bodies become JSON first, and members are then read
 * out with a fallback given by the caller. Rate limiting is merged into an answer that already
 * exists, and the escaping pair is checked byte by byte. Number handling is repeated under a
 * comma-decimal locale, because C formatting follows the process locale.
 */
#include "services/Tone3000Json.h"

#include "tests/framework/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using nlohmann::json;

TEST(Tone3000Json, JsonOfABodyGivesAnObjectUnlessItIsOtherValidJson) {
  EXPECT_EQ(Json(HttpResult{200, 0, ""}), json::object());
  EXPECT_EQ(Json(HttpResult{200, 0, "<html>"}), json::object());
  EXPECT_EQ(Json(HttpResult{200, 0, "[1,2]"}), json::array({1, 2}));
  EXPECT_EQ(Json(HttpResult{200, 0, "{\"a\":1}"}), json({{"a", 1}}));
}

TEST(Tone3000Json, StringValueWritesNumbersAndFallsBackForOtherTypes) {
  const json doc = {
      {"s", "text"},        {"i", 42},   {"n", -7},      {"u", 18446744073709551615ull},
      {"f", 1.5},           {"b", true}, {"z", nullptr}, {"a", json::array()},
      {"o", json::object()}};
  EXPECT_EQ(StringValue(doc, "s", "fb"), "text");
  EXPECT_EQ(StringValue(doc, "i", "fb"), "42");
  EXPECT_EQ(StringValue(doc, "n", "fb"), "-7");
  // This is 2^64 - 1, above the signed 64-bit range, so a detour through a signed integer would
  // print something else.
  EXPECT_EQ(StringValue(doc, "u", "fb"), "18446744073709551615");
  EXPECT_EQ(StringValue(doc, "f", "fb"), "1.500000");
  for (const char* member : {"b", "z", "a", "o", "missing"})
    EXPECT_EQ(StringValue(doc, member, "fb"), "fb") << member;
  // An array is not indexed by a numeric name: it has no members, so the fallback comes back.
  EXPECT_EQ(StringValue(json::array({1}), "0", "fb"), "fb");
}

TEST(Tone3000Json, NumbersAreWrittenAndReadWithAPointUnderACommaDecimalLocale) {
  stompforge_test::ScopedCommaLocale locale;
  ASSERT_TRUE(locale.isActive);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  ASSERT_STREQ(printed, "1,5");  // proves the locale is in force
  EXPECT_EQ(StringValue(json{{"f", 1.5}}, "f", ""), "1.500000");
  EXPECT_EQ(NumberValue(json{{"n", "2.25"}}, "n", 0), 2.25);
  // Parsing stops at the comma, so "2,25" gives 2 even where the locale would read 2.25.
  EXPECT_EQ(NumberValue(json{{"n", "2,25"}}, "n", 0), 2.0);
}

TEST(Tone3000Json, NumberValueReadsNumbersAndLeadingNumbersOfStrings) {
  const json doc = {{"i", 3600}, {"f", 2.5},  {"s", "  3600 seconds"}, {"p", "+12"}, {"x", "abc"},
                    {"e", ""},   {"b", true}, {"z", nullptr}};
  EXPECT_EQ(NumberValue(doc, "i", -1), 3600);
  EXPECT_EQ(NumberValue(doc, "f", -1), 2.5);
  EXPECT_EQ(NumberValue(doc, "s", -1), 3600);
  EXPECT_EQ(NumberValue(doc, "p", -1), 12);
  // The boolean is not read as 1, and text without a leading number counts as no number.
  for (const char* member : {"x", "e", "b", "z", "missing"})
    EXPECT_EQ(NumberValue(doc, member, -1), -1) << member;
}

TEST(Tone3000Json, HandleRateLimitFillsTheAnswerOnlyForA429) {
  json answer = {{"keep", 1}};
  EXPECT_FALSE(HandleRateLimit(HttpResult{500, 9, ""}, answer));
  EXPECT_EQ(answer, json({{"keep", 1}}));
  EXPECT_TRUE(HandleRateLimit(HttpResult{429, 7, ""}, answer));
  EXPECT_EQ(answer, json({{"keep", 1},
                          {"rateLimited", true},
                          {"retryAfterSeconds", 7},
                          {"error", kRateLimitedText}}));
}

TEST(Tone3000Json, EncodeEscapesEverythingButUnreservedBytes) {
  EXPECT_EQ(Encode("a b/c~d-e.f_g"), "a%20b%2Fc~d-e.f_g");
  EXPECT_EQ(Encode("\xC3\xA9+&="), "%C3%A9%2B%26%3D");
  EXPECT_EQ(Encode(""), "");
}

TEST(Tone3000Json, DecodeTurnsEscapesIntoBytesAndRefusesMalformedOnes) {
  struct Case {
    const char* text;
    std::string decoded;
  };
  // Malformed input decodes to "", just as empty input does. The last four cases have well-formed
  // escapes whose bytes are not valid UTF-8, such as the surrogate ED A0 80 and the overlong C0
  // AF.
  const Case cases[] = {
      {"%21", "!"},       {"a+b", "a+b"}, {"%2d%2D", "--"}, {"%C3%A9", "\xC3\xA9"},
      {"plain", "plain"}, {"", ""},       {"%", ""},        {"abc%2", ""},
      {"%zz", ""},        {"%C3", ""},    {"%FF", ""},      {"%ED%A0%80", ""},
      {"%C0%AF", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.decoded) << c.text;
}

}  // namespace
