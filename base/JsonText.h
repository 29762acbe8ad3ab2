#pragma once
// The one reader of JSON text that comes from outside the program: page messages, pedal and
// settings files, captures, web service replies. Any thread.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace basetext {

// The program's own documents nest fewer than 10 levels. Deeper text is refused before the
// parser builds anything: copying and writing a value recurse once per level (150,000 levels
// overflow the stack), and the indented writer's output grows with the square of the depth.
inline constexpr size_t kMaxJsonDepth = 64;

enum class JsonRefusal {
  kNone,
  kNotJson,  // does not parse, holds a comment or a NUL byte
  kTooDeep,  // arrays and objects nest deeper than kMaxJsonDepth
};

struct JsonText {
  nlohmann::json value;  // discarded unless `refusal` is kNone
  JsonRefusal refusal = JsonRefusal::kNone;
};

// Parses the whole text: its length ends it, not a NUL byte (the parser alone would take one
// for the end and serve what came before it). Never throws for content.
JsonText ReadJsonText(std::string_view text);

// The scan ReadJsonText makes before parsing, for a reader that wants the parser's own
// exceptions: kNotJson for a NUL byte, kTooDeep for too deep a nesting, else kNone (the text
// may still not parse). One pass, no allocation.
JsonRefusal ScanJsonText(std::string_view text);

// The size of the text the program writes for `value` in its JSON files (2-space indent, UTF-8
// kept, a byte that is not UTF-8 counted as its replacement character), or nothing when it
// would be larger than `maxBytes`. Measured without building the text, and stopped at the
// bound: the indent makes a nested value's text many times its compact size.
std::optional<size_t> IndentedJsonSize(const nlohmann::json& value, size_t maxBytes);

}  // namespace basetext
