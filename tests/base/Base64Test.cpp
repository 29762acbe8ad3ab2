/*
 * Fixed vectors and one large buffer are run through the encoder and its two decoders. The lenient
 * decoder returns bytes for whatever it is given, skipping characters outside the alphabet and
 * stopping at the first "=". The strict one returns an optional, so refused text can be told apart
 * from text that decodes to nothing.
 */
#include "base/Base64.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Base64, EncodesTheStandardVectors) {
  // The lengths 0 to 6 cover each remainder modulo 3 twice: remainder 1 ends in "==", remainder 2
  // in "=", and remainder 0 has no padding.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(basetext::Base64Encode(BytesOf(plain)), encoded) << plain;
    EXPECT_EQ(basetext::Base64DecodeLenient(encoded), BytesOf(plain)) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteAndInputsLargerThanOneChunk) {
  // 6 MiB is divisible by 3 and 7 leaves 1, so the 6291463 bytes end in a padded group. The text
  // is then 6291465 / 3 * 4 = 8388620 characters.
  Bytes bytes(3 * 1024 * 1024 * 2 + 7);
  // 131 is odd, so each run of 256 indexes holds every byte value once, and i / 256 shifts the
  // pattern from one run to the next.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>((i * 131 + i / 256) & 0xFF);
  const std::string text = basetext::Base64Encode(bytes);
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // A remainder of 1 gives two data characters before "==", so padding may not appear in the first
  // two of the last four.
  EXPECT_EQ(text.substr(text.size() - 4, 2).find('='), std::string::npos);
  EXPECT_EQ(basetext::Base64DecodeLenient(text), bytes);
}

TEST(Base64, DecodesLeniently) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zm9v\nYmFy", "foobar"},  // line breaks are skipped
      {"Zg==Zm9v", "f"},         // the first "=" ends the input
      {"Zm-9v_", "foo"},         // URL-safe characters are not in the alphabet
      {" Z m 9 v ", "foo"},      // nor are spaces
      {"Zm9vY", "foo"},          // leftover bits under a byte are dropped
      {"!!!***", ""},            // nothing valid
      {"", ""},
  };
  for (const auto& [text, plain] : cases)
    EXPECT_EQ(basetext::Base64DecodeLenient(text), BytesOf(plain)) << text;
}

TEST(Base64, DecodesStrictlyOrNotAtAll) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI", "ab"},  // padding may be left out
      {"", ""},
      {"YWJj\nZGVm", std::nullopt},  // a line break inside
      {"YWJj ", std::nullopt},
      {"YW*j", std::nullopt},
      {"YW-_", std::nullopt},  // the URL-safe alphabet is another alphabet
      {"YQ==YWJj", std::nullopt},
      {"YWI==", std::nullopt},
      {"YQ===", std::nullopt},
      {"Y", std::nullopt},
      {"YWJjZ", std::nullopt},
      {"=", std::nullopt},
      {std::string("YW\0j", 4), std::nullopt},
  };
  for (const auto& [text, plain] : cases) {
    const std::optional<Bytes> decoded = basetext::Base64DecodeStrict(text);
    // This must be an ASSERT: it leaves the test before an empty optional could be dereferenced
    // below.
    ASSERT_EQ(decoded.has_value(), plain.has_value()) << text;
    if (plain) {
      EXPECT_EQ(*decoded, BytesOf(*plain)) << text;
    }
  }
}

}  // namespace
