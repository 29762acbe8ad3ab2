#include "base/JsonText.h"

#include <string>

namespace basetext {

namespace {

using nlohmann::json;

// Counts up to a bound; once past it, nothing more is counted.
struct SizeCount {
  size_t size = 0;
  size_t maxBytes = 0;
  bool Add(size_t bytes) {
    if (bytes > maxBytes - size) return false;
    size += bytes;
    return true;
  }
};

bool AddScalar(const json& value, SizeCount& count) {
  // A text's written form is at least the text and its two quotes: one that cannot fit is
  // never copied.
  if (value.is_string() &&
      value.get_ref<const std::string&>().size() + 2 > count.maxBytes - count.size)
    return false;
  return count.Add(value.dump(-1, ' ', false, json::error_handler_t::replace).size());
}

// The writer's layout: "{\n", then each member on its own line indented one step further
// ("key": value), lines joined by ",\n", then "\n" and the closing brace at the outer indent.
bool AddIndented(const json& value, size_t depth, SizeCount& count) {
  if (!value.is_object() && !value.is_array()) return AddScalar(value, count);
  if (value.empty()) return count.Add(2);
  const size_t indent = 2 * (depth + 1);
  if (!count.Add(2 + (value.size() - 1) * 2 + 1 + 2 * depth + 1)) return false;
  if (value.is_array()) {
    for (const json& element : value)
      if (!count.Add(indent) || !AddIndented(element, depth + 1, count)) return false;
    return true;
  }
  for (const auto& [key, member] : value.items())
    if (!count.Add(indent) || !AddScalar(json(key), count) || !count.Add(2) ||
        !AddIndented(member, depth + 1, count))
      return false;
  return true;
}

}  // namespace

std::optional<size_t> IndentedJsonSize(const json& value, size_t maxBytes) {
  SizeCount count{0, maxBytes};
  if (!AddIndented(value, 0, count)) return std::nullopt;
  return count.size;
}

JsonRefusal ScanJsonText(std::string_view text) {
  size_t depth = 0;
  bool isInString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // JSON allows no raw NUL anywhere: inside a string it must be escaped.
    if (c == '\0') return JsonRefusal::kNotJson;
    if (isInString) {
      if (c == '\\')
        ++i;  // the escaped character, a quote or backslash among them
      else if (c == '"')
        isInString = false;
    } else if (c == '"') {
      isInString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return JsonRefusal::kTooDeep;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;  // an unmatched one is the parser's to refuse
    }
  }
  return JsonRefusal::kNone;
}

JsonText ReadJsonText(std::string_view text) {
  JsonText read;
  read.refusal = ScanJsonText(text);
  if (read.refusal != JsonRefusal::kNone) {
    read.value = nlohmann::json(nlohmann::json::value_t::discarded);
    return read;
  }
  read.value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                     /*ignore_comments=*/false);
  if (read.value.is_discarded()) read.refusal = JsonRefusal::kNotJson;
  return read;
}

}  // namespace basetext
