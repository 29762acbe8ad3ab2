/*
 * Checks the conversion of C strings of unknown encoding into valid UTF-8, and the copy back into
 * fixed buffers. A table gives exact results for each kind of damage, and random bytes then test
 * the general rule that converting a result again changes nothing. The copy back is checked for
 * cuts that would split a character.
 */
#include "windowing/system/winlayer_strconv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct RepairCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(StringConversion, InvalidBytesAreRepairedIntoValidUtf8) {
  // Literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: "\x9Fe" would be read as one oversized value.
  const RepairCase cases[] = {
      {"valid UTF-8 stays",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"plain ASCII stays", "abc", "abc"},
      {"one stray byte in UTF-8 text is dropped",
       "f\xC3\xBCr Gr\xC3\xBC\xC3\x9F"
       "e\xFF!",
       "f\xC3\xBCr Gr\xC3\xBC\xC3\x9F"
       "e!"},
      {"a truncated sequence is dropped",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"
       "ab\xE2\x82",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"
       "ab"},
      {"overlong forms are dropped", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC0\xAF",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"five-byte sequences are dropped whole",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6"
       "\xC3\xBC\xC3\xA4x\xF8\x88\x80\x80\x80y",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6"
       "\xC3\xBC\xC3\xA4xy"},
      {"mostly single-byte text is read as Latin-1", "Caf\xE9 cr\xE8me",
       "Caf\xC3\xA9 cr\xC3\xA8me"},
      {"a surrogate makes the whole text Latin-1", "\xC3\xA4\xC3\xA4\xC3\xA4\xED\xA0\x80",
       "\xC3\x83\xC2\xA4\xC3\x83\xC2\xA4\xC3\x83\xC2\xA4\xC3\xAD\xC2\xA0\xC2\x80"},
  };
  // In the Latin-1 cases every high byte becomes a character of its own: E9 turns into C3 A9, and
  // an already valid C3 A4 turns into C3 83 C2 A4.
  for (const RepairCase& c : cases) {
    EXPECT_EQ(WINLAYER_CStringToCFString(c.input.c_str()), c.expected) << c.name;
  }
  EXPECT_EQ(WINLAYER_CStringToCFString(nullptr), "");
}

TEST(StringConversion, AnyBytesComeOutAsValidUtf8) {
  // Valid UTF-8 converts to itself, so a repaired text is a fixed point.
  std::mt19937 rng(1234);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(1 + rng() % 24, ' ');
    // Values run from 1 to 255, since a zero byte would end the C string early. The fixed seed
    // makes a failure repeatable.
    for (char& b : bytes) b = static_cast<char>(1 + rng() % 255);
    const std::string once = WINLAYER_CStringToCFString(bytes.c_str());
    EXPECT_EQ(WINLAYER_CStringToCFString(once.c_str()), once);
  }
}

TEST(StringConversion, CopiesBackAreCutOnWholeCharacters) {
  char buf[5] = "junk";
  // The text needs 5 bytes plus the terminator, one more than fits, so the last two-byte character
  // is dropped whole and 3 bytes remain.
  WINLAYER_CFStringToCString("a\xC3\xA4\xC3\xB6", buf, sizeof buf);
  EXPECT_STREQ(buf, "a\xC3\xA4");
  WINLAYER_CFStringToCString("abc", buf, 1);
  EXPECT_STREQ(buf, "");
  WINLAYER_CFStringToCString(nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  WINLAYER_CFStringToCString("abc", buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
}

}  // namespace
