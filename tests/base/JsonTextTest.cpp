#include "base/JsonText.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace {

using basetext::JsonRefusal;
using basetext::kMaxJsonDepth;
using nlohmann::json;

std::string Arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string Objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"k":)";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonText, RefusesDeepTextAndAnyNulByteAndReadsEverythingElseAsTheParserDoes) {
  const std::string quoteAndBrackets = "\"\\\"" + std::string(200, '[') + "\"";
  struct Case {
    const char* what;
    std::string text;
    JsonRefusal refusal;
  };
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

}  // namespace
