#include "base/JsonText.h"

namespace basetext {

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
