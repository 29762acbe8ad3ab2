/*
 * Two sides of JSON handling are tested: reading untrusted text and measuring the text that would
 * be written. Reading is checked against a depth bound, NUL bytes and the nlohmann parser, whose
 * result is the reference for accepted text. Measuring is checked against the size of the parser
 * library's own dump.
 */
#include "base/JsonText.h"

#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using basetext::JsonRefusal;
using basetext::kMaxJsonDepth;
using nlohmann::json;

// A depth of 3 gives "[[[]]]", so the depth equals the number of opening brackets.
std::string Arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A depth of 2 gives {"k":{"k":1}}; the innermost value is a number and adds no level.
std::string Objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"k":)";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonText, RefusesDeepTextAndAnyNulByteAndReadsEverythingElseAsTheParserDoes) {
  // This is one JSON string that starts with an escaped quote. A scanner that took that quote for
  // the end would count the 200 brackets as nesting.
  const std::string quoteAndBrackets = "\"\\\"" + std::string(200, '[') + "\"";
  struct Case {
    const char* what;
    std::string text;
    JsonRefusal refusal;
  };
  // Several rows sit exactly on the bound. Two siblings of kMaxJsonDepth - 1 inside one array
  // reach kMaxJsonDepth and pass, while one array around kMaxJsonDepth objects is a level too
  // deep. In the escaped backslash row the string really ends, so the arrays after it count
  // together with the outer one.
  const Case cases[] = {
      {"a number", "5", JsonRefusal::kNone},
      {"arrays at the bound", Arrays(kMaxJsonDepth), JsonRefusal::kNone},
      {"arrays over it", Arrays(kMaxJsonDepth + 1), JsonRefusal::kTooDeep},
      {"objects at the bound", Objects(kMaxJsonDepth), JsonRefusal::kNone},
      {"objects over it", Objects(kMaxJsonDepth + 1), JsonRefusal::kTooDeep},
      {"mixed over it", "[" + Objects(kMaxJsonDepth) + "]", JsonRefusal::kTooDeep},
      {"150,000 deep", Arrays(150000), JsonRefusal::kTooDeep},
      {"deep but unclosed", std::string(kMaxJsonDepth + 1, '['), JsonRefusal::kTooDeep},
      {"siblings do not add up", "[" + Arrays(kMaxJsonDepth - 1) + "," +
                                     Arrays(kMaxJsonDepth - 1) + "]",
       JsonRefusal::kNone},
      {"brackets in a string", "[\"" + std::string(200, '[') + std::string(200, '{') + "\"]",
       JsonRefusal::kNone},
      {"an escaped quote keeps the string open", quoteAndBrackets, JsonRefusal::kNone},
      {"an escaped backslash ends before the quote",
       "[\"\\\\\"," + Arrays(kMaxJsonDepth) + "]", JsonRefusal::kTooDeep},
      // Stray closing brackets do not lend depth to what follows.
      {"stray closers", std::string(10, ']') + Arrays(kMaxJsonDepth + 1), JsonRefusal::kTooDeep},
      {"a NUL after the text", std::string(R"({"a":1})") + '\0' + "junk", JsonRefusal::kNotJson},
      {"a NUL alone after it", std::string("[1]") + '\0', JsonRefusal::kNotJson},
      {"a NUL in a string", std::string("[\"a") + '\0' + "b\"]", JsonRefusal::kNotJson},
      {"an escaped NUL", R"(["a\u0000b"])", JsonRefusal::kNone},
      {"not JSON", "{", JsonRefusal::kNotJson},
      {"a comment", "[1] // one", JsonRefusal::kNotJson},
      {"empty", "", JsonRefusal::kNotJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scan is held only to whether the text is too deep. Other refusals are checked on
    // ReadJsonText, so a scan result for malformed text is not fixed here.
    EXPECT_EQ(basetext::ScanJsonText(c.text) == JsonRefusal::kTooDeep,
              c.refusal == JsonRefusal::kTooDeep);
    const basetext::JsonText read = basetext::ReadJsonText(c.text);
    EXPECT_EQ(read.refusal, c.refusal);
    if (c.refusal == JsonRefusal::kNone)
      EXPECT_EQ(read.value, json::parse(c.text));
    else
      EXPECT_TRUE(read.value.is_discarded());
  }
}

// The measure is the writer's own text, byte for byte, up to the bound and never past it.
TEST(JsonText, MeasuresTheIndentedTextTheFilesAreWrittenIn) {
  json deep = json::array({1, 2});
  // Each pass wraps the value in one more array, giving 41 levels. Indentation grows with depth,
  // so an error in counting it adds up here.
  for (int i = 0; i < 40; ++i) deep = json::array({deep, "x"});
  // The braces of the last entry make an object with the keys "deep" and "flat", because nlohmann
  // reads a list of pairs that start with strings that way.
  const json cases[] = {
      json::object(),
      json::array(),
      nullptr,
      "plain",
      "quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " \xC3\xA9 \xE2\x82\xAC",
      json::parse(R"({"b": [1, -2.5, 1e300, true, null, {}, []], "a": {"k\n": "v"}})"),
      json::parse(R"([[[]], {"x": {"y": {"z": [0.1]}}}])"),
      deep,
      {{"deep", deep}, {"flat", std::string(1000, 'f')}},
  };
  for (const json& value : cases) {
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::strict);
    SCOPED_TRACE(text.substr(0, 80));
    // The bound is inclusive: a limit equal to the size returns the size, and one byte less
    // returns nothing. For "{}" a limit of 2 gives 2 and a limit of 1 gives nullopt.
    EXPECT_EQ(basetext::IndentedJsonSize(value, text.size()), text.size());
    EXPECT_EQ(basetext::IndentedJsonSize(value, text.size() - 1), std::nullopt);
  }
  // A long text past the bound, and a byte that is not UTF-8 counted as written replaced.
  EXPECT_EQ(basetext::IndentedJsonSize(std::string(size_t{1} << 24, 'x'), 100), std::nullopt);
  // The invalid byte counts as the three bytes of U+FFFD. The array takes 12 bytes: two brackets,
  // two line breaks, two spaces, two quotes, "a" and those three.
  EXPECT_EQ(basetext::IndentedJsonSize(json::array({"a\xFF"}), 100),
            json::array({"a\xEF\xBF\xBD"}).dump(2).size());
}

}  // namespace
