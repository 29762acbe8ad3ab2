// The tone record, architecture and counts of a tone object: pure, no network.
#include "services/Tone3000Folders.h"
#include "services/ToneMetadata.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using nlohmann::json;

// The record expected of a tone with nothing usable in it. All eleven members are present even
// then, so readers need no check for missing ones.
json Fallbacks() {
  return {{"id", ""},
          {"title", "(Untitled)"},
          {"description", ""},
          {"creator", "-"},
          {"creatorAvatarUrl", ""},
          {"creatorUrl", ""},
          {"imageUrl", ""},
          {"gear", ""},
          {"format", "nam"},
          {"license", ""},
          {"url", ""}};
}

// Takes the record by value, so the caller's copy is untouched. Members named in changes are
// overwritten, or added when the record lacks them, which the summary test relies on.
json With(json record, const json& changes) {
  for (const auto& [key, value] : changes.items()) record[key] = value;
  return record;
}

TEST(ToneMetadata, EveryMemberHasItsSourceAndItsFallback) {
  struct Case {
    const char* name;
    json tone;
    json expected;
  };
  // A tone that is not an object gives the plain fallbacks. A member falls back when it is missing
  // or of an unusable type, but an empty string is a value and stays: title "" does not become
  // "(Untitled)". Numbers are written as text, so id 42 gives "42" and title 1.5 gives "1.500000".
  // Among images, entries that are empty or not strings are skipped, so "", 3, null, b.png, c.png
  // yields b.png. Members the record does not know, like "unread", are dropped.
  const Case cases[] = {
      {"null", nullptr, Fallbacks()},
      {"a string", "tone", Fallbacks()},
      {"an array", json::array({{{"id", "1"}}}), Fallbacks()},
      {"an empty object", json::object(), Fallbacks()},
      {"a full tone",
       {{"id", "t1"},
        {"title", "Fuzz"},
        {"description", "Ünïcode"},
        {"gear", "pedal"},
        {"format", "ir"},
        {"license", "cc"},
        {"url", "https://x/t1"},
        {"user",
         {{"username", "ann"}, {"avatar_url", "https://x/a.png"}, {"url", "https://x/ann"}}},
        {"images", {"https://x/i.png"}},
        {"unread", 1}},
       {{"id", "t1"},
        {"title", "Fuzz"},
        {"description", "Ünïcode"},
        {"creator", "ann"},
        {"creatorAvatarUrl", "https://x/a.png"},
        {"creatorUrl", "https://x/ann"},
        {"imageUrl", "https://x/i.png"},
        {"gear", "pedal"},
        {"format", "ir"},
        {"license", "cc"},
        {"url", "https://x/t1"}}},
      {"number ids",
       {{"id", 42}, {"title", 1.5}},
       With(Fallbacks(), {{"id", "42"}, {"title", "1.500000"}})},
      {"other id types",
       {{"id", true}, {"title", nullptr}, {"format", json::array()}},
       Fallbacks()},
      {"empty strings stay",
       {{"title", ""}, {"format", ""}},
       With(Fallbacks(), {{"title", ""}, {"format", ""}})},
      {"user a string", {{"user", "ann"}}, Fallbacks()},
      {"user null", {{"user", nullptr}}, Fallbacks()},
      {"user with an empty name",
       {{"user", {{"username", ""}}}},
       With(Fallbacks(), {{"creator", ""}})},
      {"user without a name",
       {{"user", {{"url", "https://x/u"}}}},
       With(Fallbacks(), {{"creatorUrl", "https://x/u"}})},
      {"user name a number", {{"user", {{"username", 7}}}}, With(Fallbacks(), {{"creator", "7"}})},
      {"first non-empty image",
       {{"images", {"", 3, nullptr, "https://x/b.png", "https://x/c.png"}}},
       With(Fallbacks(), {{"imageUrl", "https://x/b.png"}})},
      {"images without a string", {{"images", {"", 3}}}, Fallbacks()},
      {"images not an array", {{"images", "https://x/b.png"}}, Fallbacks()},
  };
  for (const Case& c : cases) EXPECT_EQ(ToneMetadata(c.tone), c.expected) << c.name;
  // A stored format: sorted member names, UTF-8 kept.
  EXPECT_EQ(ToneMetadata(json::object()).dump(),
            "{\"creator\":\"-\",\"creatorAvatarUrl\":\"\",\"creatorUrl\":\"\",\"description\":\"\","
            "\"format\":"
            "\"nam\",\"gear\":\"\",\"id\":\"\",\"imageUrl\":\"\",\"license\":\"\",\"title\":\"("
            "Untitled)\","
            "\"url\":\"\"}");
}

TEST(ToneMetadata, AddressesKeepOnlyHttps) {
  struct Case {
    std::string url;
    bool isKept;
  };
  const Case cases[] = {
      {"https://x/t", true},
      {"http://x/t", false},
      {"HTTPS://x/t", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {" https://x/t", false},
      {"https://x/\nt", false},
      {"https://x/" + std::string(502, 'a'), true},  // 512 bytes
      {"https://x/" + std::string(503, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // One address goes into all four places at once, so each of them has to apply the same rule. A
    // refused address becomes an empty string and not null.
    const json record = ToneMetadata(
        {{"url", c.url}, {"user", {{"avatar_url", c.url}, {"url", c.url}}}, {"images", {c.url}}});
    const std::string expected = c.isKept ? c.url : "";
    for (const char* member : {"url", "creatorAvatarUrl", "creatorUrl", "imageUrl"})
      EXPECT_EQ(record[member], expected) << member;
  }
}

TEST(ToneMetadata, ArchitectureTakesTheFirstCountOfOneOrMore) {
  struct Case {
    json tone;
    std::string code;
    int count;
  };
  // The a2 count is tried before a1, and a count below one passes the choice on: a2 of 0 with a1
  // of 3 gives code "1" and count 3. If no architecture has a count, models_count supplies the
  // number and the code stays empty. Counts may be strings, fractions are cut (1.7 gives 1), a
  // negative total ends as 0, and 1e300 is held at the largest int.
  const Case cases[] = {
      {{{"a2_models_count", 2}, {"a1_models_count", 5}}, "2", 2},
      {{{"a2_models_count", 0}, {"a1_models_count", 3}}, "1", 3},
      {{{"a2_models_count", "4"}}, "2", 4},
      {{{"a2_models_count", -1}, {"custom_models_count", 1.7}}, "custom", 1},
      {{{"a2_models_count", 0}, {"models_count", 9}}, "", 9},
      {json::object(), "", 0},
      {{{"models_count", -5}}, "", 0},
      {{{"models_count", "x"}}, "", 0},
      {nullptr, "", 0},
      {{{"a1_models_count", 1e300}}, "1", std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    const ToneArchitecture architecture = Architecture(c.tone);
    EXPECT_EQ(architecture.code, c.code) << c.tone;
    EXPECT_EQ(architecture.modelCount, c.count) << c.tone;
  }
}

TEST(ToneMetadata, IntValueReadsTheFirstNameThatYieldsANumber) {
  const int kMax = std::numeric_limits<int>::max();
  const int kMin = std::numeric_limits<int>::min();
  struct Case {
    json tone;
    int expected;
  };
  // Names are tried in order until one yields a number. Zero is a number and ends the search,
  // while null, booleans, arrays, objects and text without a leading number do not. Fractions are
  // cut toward zero, so -3.9 gives -3. Range is treated differently by type: the number 5000000000
  // is held at the largest int, but the string "99999999999" counts as unreadable, and the next
  // name supplies 4. With no name left the result is -1.
  const Case cases[] = {
      {{{"downloads_count", nullptr}, {"download_count", 5}}, 5},
      {{{"downloads_count", 0}, {"download_count", 5}}, 0},
      {{{"downloads_count", "12k"}}, 12},
      {{{"downloads_count", "  -7 "}}, -7},
      {{{"downloads_count", "k12"}, {"downloads", 3}}, 3},
      {{{"downloads_count", ""}}, -1},
      {{{"downloads_count", "99999999999"}, {"downloads", 4}}, 4},
      {{{"downloads_count", 3.9}}, 3},
      {{{"downloads_count", -0.5}}, 0},
      {{{"downloads_count", -3.9}}, -3},
      {{{"downloads_count", 1e300}}, kMax},
      {{{"downloads_count", -1e300}}, kMin},
      {{{"downloads_count", 5000000000LL}}, kMax},
      {{{"downloads_count", -5000000000LL}}, kMin},
      {{{"downloads_count", 18446744073709551615ULL}}, kMax},
      {{{"downloads_count", true},
        {"download_count", json::array()},
        {"downloads", json::object()}},
       -1},
      {{{"downloads_all_time", 8}}, -1},
      {json::array({1}), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntValue(c.tone, kLibraryDownloadKeys), c.expected) << c.tone;
  // The same member gave -1 above with the library names, so the two lists are not
  // interchangeable.
  EXPECT_EQ(IntValue({{"downloads_all_time", 8}}, kSearchDownloadKeys), 8);
  EXPECT_EQ(IntValue({{"models_downloads_count", "9"}}, kSearchDownloadKeys), 9);
  // NaN has no int value, and converting it directly would be undefined behavior in C++. It counts
  // as no number, both as the whole document and as a member.
  EXPECT_EQ(IntValue(json(std::numeric_limits<double>::quiet_NaN()), "x"), -1);
  EXPECT_EQ(IntValue({{"x", std::numeric_limits<double>::quiet_NaN()}}, "x"), -1);
}

TEST(ToneMetadata, ASummaryAddsArchitectureModelCountAndDownloadCount) {
  const json tone = {{"id", "t"}, {"a1_models_count", 2}, {"downloads_all_time", 40}};
  const json search = ToneSummary(tone, kSearchDownloadKeys);
  EXPECT_EQ(search, With(ToneMetadata(tone),
                         {{"architecture", "1"}, {"modelCount", 2}, {"downloadCount", 40}}));
  // The summary keeps downloadCount even when none of the given names is found. Here -1 means
  // unknown, as distinct from a real count of 0.
  EXPECT_EQ(ToneSummary(tone, kLibraryDownloadKeys)["downloadCount"], -1);
}

TEST(ToneMetadata, SafeNameReplacesEveryByteAFileNameCannotHold) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Each refused byte becomes one underscore, so the two control bytes 7F and 1F give "__" and
  // nothing is merged. Spaces are replaced as well, while multi-byte UTF-8 characters pass through
  // whole. Only an empty name is given the text "model". The name with a zero byte needs its
  // length of 12 spelled out, because a plain literal would end at "cut" and never test the
  // replacement.
  const Case cases[] = {
      {"", "model"},
      {"Clean Amp.nam", "Clean_Amp.nam"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("cut\0here.nam", 12), "cut_here.nam"},
      {"tab\there\nnl\x7F\x1F", "tab_here_nl__"},
      {"Ünïcode ✓", "Ünïcode_✓"},
      {"..", ".."},
      {"~-._+=,;", "~-._+=,;"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeName(c.name), c.expected) << c.name;
}

}  // namespace
