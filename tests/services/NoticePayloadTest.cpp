/*
 * Pins how an update manifest, which arrives as loosely typed JSON, becomes the fixed payload for
 * the page, and how its text and version helpers treat edge cases. The payload tests pass a
 * manifest and the current version to BuildPayload and compare the resulting JSON. They use a
 * fixture because the fallback update address comes from the network settings, which must be in
 * place before the call. The helper tests need no settings and run through tables of inputs and
 * expected results.
 */
#include "services/NetworkSettings.h"
#include "services/NoticeService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// A usable news item: it has an id, a title, an https link and a label. Kicker and body are left
// out, so they are not required.
json Item(const std::string& id, const std::string& title) {
  return {{"id", id}, {"title", title}, {"url", "https://example.com/" + id}, {"label", "Read"}};
}

class NoticePayload : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkSettings settings;
    settings.updatePageUrl = "https://example.com/download";
    SetNetworkSettings(settings);
  }
};

// The version loses its surrounding white space, the unknown key is dropped, and an item's url and
// label come out as actionUrl and actionLabel. An update is available because 1.0.7 is above
// 1.0.6.
TEST_F(NoticePayload, AManifestBecomesTheBoundedPayloadOfThePage) {
  const json manifest = {{"version", "  1.0.7\n"},
                         {"url", "https://example.com/get"},
                         {"notes", "Faster loading."},
                         {"extra", 1},
                         {"news", json::array({{{"id", "n1"},
                                                {"title", "Title"},
                                                {"kicker", "New"},
                                                {"body", "Body"},
                                                {"url", "https://example.com/n1"},
                                                {"label", "Open"}}})}};
  EXPECT_EQ(NoticeService::BuildPayload(manifest, "1.0.6"),
            json({{"latestVersion", "1.0.7"},
                  {"updateUrl", "https://example.com/get"},
                  {"releaseNotes", "Faster loading."},
                  {"updateAvailable", true},
                  {"news", json::array({{{"id", "n1"},
                                         {"kicker", "New"},
                                         {"title", "Title"},
                                         {"body", "Body"},
                                         {"actionLabel", "Open"},
                                         {"actionUrl", "https://example.com/n1"}}})}}));
}

TEST_F(NoticePayload, UnusableManifestsAreUnreadable) {
  const json unreadable = {{"error", "The update information could not be read."}};
  // A manifest counts as readable only if it is an object whose version is a string with something
  // left after trimming. Otherwise the payload is the error alone, with no partial fields.
  for (const json& manifest :
       {json::array(), json("1.0.7"), json::object(), json({{"version", 107}}),
        json({{"version", " \t\r\n"}}), json({{"version", nullptr}})})
    EXPECT_EQ(NoticeService::BuildPayload(manifest, "1.0.6"), unreadable) << manifest.dump();
}

TEST_F(NoticePayload, AnUnsafeUpdateUrlFallsBackToTheDefaultPage) {
  const std::string longUrl = "https://example.com/" + std::string(493, 'a');  // 513 bytes
  // Each value breaks one rule: the scheme, the length, a line break, a control byte, the
  // lower-case spelling of https, or the string type. A bad address costs only the link; the rest
  // of the payload still comes out.
  for (const json& url :
       {json("http://example.com/get"), json(longUrl), json("https://exa\nmple.com"),
        json("https://example.com/\x7f"), json("HTTPS://example.com"), json(5)}) {
    const json payload = NoticeService::BuildPayload({{"version", "1.0.6"}, {"url", url}}, "1.0.6");
    EXPECT_EQ(payload["updateUrl"], "https://example.com/download") << url.dump();
    EXPECT_EQ(payload["updateAvailable"], false);
  }
  // The prefix has 20 bytes, so 492 more give exactly 512, the longest address that is kept.
  const std::string longest = "https://example.com/" + std::string(492, 'a');  // 512 bytes
  EXPECT_EQ(NoticeService::BuildPayload({{"version", "1"}, {"url", longest}}, "1")["updateUrl"],
            longest);
}

TEST_F(NoticePayload, NewsKeepsFiveUsableItemsWithLabelsThatMatchTheirLinks) {
  // The number is not an object and "skip" has no title, so both are passed over without using up
  // a place. The five kept are a, i0, i1, i2 and i3; i4 to i6 fall past the limit.
  json news = json::array({json(7), {{"id", "skip"}}, Item("a", "A")});
  for (int i = 0; i < 7; ++i) news.push_back(Item("i" + std::to_string(i), "T"));
  const json payload = NoticeService::BuildPayload({{"version", "1"}, {"news", news}}, "1");
  ASSERT_EQ(payload["news"].size(), 5u);
  EXPECT_EQ(payload["news"][0]["id"], "a");
  EXPECT_EQ(payload["news"][4]["id"], "i3");

  // Label and link go together. The http link of x is refused, so its label "Go" is emptied too; y
  // has a good link but no label and gets the default text.
  const json labels = NoticeService::BuildPayload(
      {{"version", "1"},
       {"news",
        json::array(
            {{{"id", "x"}, {"title", "No link"}, {"label", "Go"}, {"url", "http://example.com"}},
             {{"id", "y"}, {"title", "No label"}, {"url", "https://example.com/y"}}})}},
      "1")["news"];
  EXPECT_EQ(labels[0]["actionLabel"], "");
  EXPECT_EQ(labels[0]["actionUrl"], "");
  EXPECT_EQ(labels[1]["actionLabel"], "Learn more");
}

TEST(NoticeText, CappedStringCutsWithoutLeavingAPartialCharacter) {
  struct Case {
    std::string text;
    unsigned long maxBytes;
    std::string capped;
  };
  const std::string e = "\xC3\xA9";  // two bytes
  // Text that fits is kept whole, but text that is too long ends below the limit: 70 bytes with a
  // limit of 64 give 63. In the case ending in z, the two-byte character fills bytes 9 and 10 and
  // is dropped entirely, leaving 8. Trimming takes spaces and tabs but not the control byte \x01.
  const Case cases[] = {
      {std::string(70, 'a'), 64, std::string(63, 'a')},
      {std::string(601, 'b'), 600, std::string(599, 'b')},
      {std::string(64, 'a'), 64, std::string(64, 'a')},
      {"  padded \t", 64, "padded"},
      {std::string(9, 'a') + e, 10, std::string(9, 'a')},  // cut inside the character
      {std::string(8, 'a') + e + "z", 10,
       std::string(8, 'a')},  // the last whole character goes too
      {"\x01text\x01", 64, "\x01text\x01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CappedString({{"k", c.text}}, "k", c.maxBytes), c.capped) << c.text;
  // A value of another type and a missing key both give an empty string, so callers need no check
  // of their own.
  EXPECT_EQ(CappedString({{"k", 5}}, "k", 10), "");
  EXPECT_EQ(CappedString(json::object(), "k", 10), "");
}

TEST(NoticeText, VersionsCompareByTheirNumericParts) {
  // An empty part counts as 0, and reading stops at the first character that is neither digit nor
  // dot, so "v1" has no parts. Only the first nine digits of a part are kept, which fits an int:
  // 12345678901 becomes 123456789.
  EXPECT_EQ(VersionParts("1.0.6"), (std::vector<int>{1, 0, 6}));
  EXPECT_EQ(VersionParts("1..2"), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(VersionParts("2.1beta"), (std::vector<int>{2, 1}));
  EXPECT_EQ(VersionParts("v1"), std::vector<int>{});
  EXPECT_EQ(VersionParts("12345678901.2"), (std::vector<int>{123456789, 2}));

  struct Case {
    const char* a;
    const char* b;
    bool isNewer;
  };
  // Parts compare as numbers, so 1.0.10 is above 1.0.9 although it sorts lower as text. Missing
  // parts count as 0: 1.0 equals 1.0.0 in both directions, and "x", which has no parts, equals
  // "0".
  const Case cases[] = {{"1.0.6", "1.0.6", false}, {"1.0.10", "1.0.9", true},
                        {"1.1", "1.0.9", true},    {"1.0", "1.0.0", false},
                        {"1.0.0", "1.0", false},   {"1.0.5", "1.0.6", false},
                        {"x", "0", false},         {"2", "", true}};
  for (const Case& c : cases)
    EXPECT_EQ(NoticeService::IsNewerVersion(c.a, c.b), c.isNewer) << c.a << " vs " << c.b;
}

}  // namespace
