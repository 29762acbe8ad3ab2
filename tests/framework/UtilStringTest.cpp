/*
 * Checks setting, appending, formatting and copying of the string class, with its length limits.
 * Several tests pass the string its own text as the source, where the result must come from the
 * text as it was before the call, even if the storage is overwritten or moved meanwhile.
 */
#include "framework/UtilString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UtilString, StartsEmptyAndNullEmptiesIt) {
  UtilString s;
  EXPECT_STREQ(s.Get(), "");
  EXPECT_EQ(s.GetLength(), 0);
  s.Set("abc");
  s.Set(nullptr);
  EXPECT_STREQ(s.Get(), "");
}

TEST(UtilString, SetAndAppendHonourTheLengthLimit) {
  UtilString s;
  s.Set("abcdef", 3);
  EXPECT_STREQ(s.Get(), "abc");
  s.Set("ab", 10);  // a limit past the text stops at its zero
  EXPECT_STREQ(s.Get(), "ab");
  s.Append("xy", 1);
  EXPECT_STREQ(s.Get(), "abx");
  s.Append("123");
  EXPECT_STREQ(s.Get(), "abx123");
  EXPECT_EQ(s.GetLength(), 6);
}

TEST(UtilString, ShorterTextReplacesLongerOne) {
  UtilString s("a long text");
  s.Set("hi");
  EXPECT_STREQ(s.Get(), "hi");
  EXPECT_EQ(s.GetLength(), 2);
}

TEST(UtilString, SetFormattedCutsToTheLimit) {
  UtilString s;
  s.SetFormatted(5, "%s", "abcdefgh");
  EXPECT_STREQ(s.Get(), "abcde");
  s.SetFormatted(32, "v%d.%d.%d", 1, 0, 6);
  EXPECT_STREQ(s.Get(), "v1.0.6");
  // The limit counts only the appended part: three characters of "-beta" are "-be", whatever the
  // string already holds.
  s.AppendFormatted(3, "-%s", "beta");
  EXPECT_STREQ(s.Get(), "v1.0.6-be");
  s.SetFormatted(0, "%s", "gone");
  EXPECT_STREQ(s.Get(), "");
}

TEST(UtilString, SetFromItsOwnTextIsSafe) {
  UtilString s("hello world");
  // The source starts inside the string's own storage, six characters in, so source and target
  // overlap.
  s.Set(s.Get() + 6);
  EXPECT_STREQ(s.Get(), "world");
}

TEST(UtilString, AppendingItselfWhileGrowingIsSafe) {
  UtilString s;
  s.Set(std::string(100, 'a').c_str());
  // Six doublings of 100 characters give 100 * 64 = 6400.
  for (int i = 0; i < 6; ++i) s.Append(s.Get());  // doubles the text; the storage moves on the way
  EXPECT_EQ(s.GetLength(), 6400);
  EXPECT_EQ(std::string(s.Get()), std::string(6400, 'a'));
}

TEST(UtilString, FormattingWithItsOwnTextAsArgumentIsSafe) {
  UtilString s("abc");
  // Both arguments point at the text that the call replaces.
  s.SetFormatted(64, "[%s|%s]", s.Get(), s.Get());
  EXPECT_STREQ(s.Get(), "[abc|abc]");
  s.AppendFormatted(64, "%s", s.Get());
  EXPECT_STREQ(s.Get(), "[abc|abc][abc|abc]");
}

TEST(UtilString, CopiesAreIndependent) {
  UtilString a("one");
  UtilString b(a);
  b.Append("two");
  EXPECT_STREQ(a.Get(), "one");
  EXPECT_STREQ(b.Get(), "onetwo");
}

}  // namespace
