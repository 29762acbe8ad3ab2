/*
 * Checks the base64 encoder and decoder against fixed texts, then against each other. The encoder
 * is reached through Encode, which sizes the output and hands back a string; the decoder is called
 * directly, because its returned count and the bytes after that count are under test as much as
 * the decoded text.
 */
#include "framework/UtilBase64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
  // Four characters for each started group of three bytes and one for the closing zero: 4 bytes
  // need 4 * ((4 + 2) / 3) + 1 = 9. The buffer is returned as a C string, so the encoder has to
  // write that zero itself over the '#' fill.
  std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, '#');
  util_base64encode(reinterpret_cast<const unsigned char*>(bytes.data()), out.data(),
                    static_cast<int>(bytes.size()));
  return out.data();
}

TEST(UtilBase64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"a", "YQ=="},          {"ab", "YWI="},
      {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(Encode(plain), encoded) << plain;
}

struct DecodeCase {
  const char* in;
  int maxLen;
  int expectedCount;
  const char* expectedBytes;
};

TEST(UtilBase64, DecodeReturnsHowManyBytesItWrote) {
  const DecodeCase cases[] = {
      {"YWJj", 8, 3, "abc"},
      {"YWI=", 8, 2, "ab"},  // padding stops decoding; the buffer tail stays untouched
      {"YWI=", 2, 2, "ab"},
      {"YWI=", 1, 1, "a"},
      {"YQ==", 8, 1, "a"},
      {"*YWJj", 8, 0, ""},  // invalid first character: nothing written
      {"YWJj", 0, 0, ""},
      {"", 8, 0, ""},
      {"Zm9v YmFy", 8, 3, "foo"},  // white space ends the text
  };
  for (const DecodeCase& c : cases) {
    // One byte more than the largest maxLen, so out[count] can be read even after a full decode.
    unsigned char out[9];
    std::memset(out, '#', sizeof(out));
    const int count = util_base64decode(c.in, out, c.maxLen);
    EXPECT_EQ(count, c.expectedCount) << c.in << " max " << c.maxLen;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(count)),
              c.expectedBytes)
        << c.in;
    EXPECT_EQ(out[count], '#') << "wrote past its count for " << c.in;
  }
}

TEST(UtilBase64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // 37 leaves remainder 1 when divided by 3, so successive lengths (0, 37, 74) go through no
  // padding, two padding characters and one.
  for (size_t len = 0; len <= bytes.size(); len += 37) {
    const std::string part = bytes.substr(0, len);
    const std::string text = Encode(part);
    // Spare room makes the count depend on the text and not on the buffer's limit.
    std::vector<unsigned char> out(part.size() + 3);
    const int count = util_base64decode(text.c_str(), out.data(), static_cast<int>(out.size()));
    ASSERT_EQ(count, static_cast<int>(part.size()));
    EXPECT_EQ(std::memcmp(out.data(), part.data(), part.size()), 0);
  }
}

}  // namespace
