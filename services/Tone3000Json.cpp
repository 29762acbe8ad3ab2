/*
 * Turns loosely typed service answers into plain values and converts URL parts to and from
 * percent-encoding. The readers check a member's type before they take it and hand back the
 * caller's fallback when it does not fit. Decode is the stricter side: it reads digits through
 * HexValue, passes the result to IsUtf8 and gives up the whole text on one bad escape. The
 * functions keep no state between calls.
 */
#include "services/Tone3000Json.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "base/JsonText.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the sequence length and the first bits from the lead byte, then adds six bits per
// following byte. E2 82 AC starts with code 2, grows to 0x82 and then to 0x20AC, which is above
// the three-byte minimum 0x800 and so accepted.
bool IsUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    int length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
      return false;
    }
    // Must come before the inner loop, which reads all following bytes without checking the size.
    if (i + static_cast<std::size_t>(length) > size) return false;
    for (int k = 1; k < length; ++k) {
      const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Some wrong sequences have well-formed bytes and show only in the decoded value: E0 80 AF
    // gives 0x2F, far below 0x800, and is refused as overlong.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

nlohmann::json Json(const HttpResult& result) {
  if (result.body.empty()) return nlohmann::json::object();
  nlohmann::json parsed = basetext::ReadJsonText(result.body).value;
  if (parsed.is_discarded()) return nlohmann::json::object();
  return parsed;
}

std::string StringValue(const nlohmann::json& value, const char* member, std::string fallback) {
  if (!value.is_object()) return fallback;
  const auto it = value.find(member);
  if (it == value.end() || it->is_null()) return fallback;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  if (it->is_number_float()) {
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that makes 317 characters.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, it->get<double>(),
                                            std::chars_format::fixed, 6);
    if (error == std::errc()) return std::string(buffer, end);
  }
  return fallback;
}

double NumberValue(const nlohmann::json& value, const char* member, double fallback) {
  if (!value.is_object()) return fallback;
  const auto it = value.find(member);
  if (it == value.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return fallback;
  const std::string& text = it->get_ref<const std::string&>();
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // from_chars takes a minus sign but neither leading blanks nor a plus sign, so both are skipped
  // by hand.
  if (at < text.size() && text[at] == '+') ++at;
  double number = 0;
  // Reads without the locale and stops at the first character that does not fit: "12.5 dB" gives
  // 12.5. A number out of range, such as "1e999", gives the fallback.
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
  (void)end;
  if (error != std::errc()) return fallback;
  return number;
}

bool HandleRateLimit(const HttpResult& result, nlohmann::json& answer) {
  if (result.status != 429) return false;
  // Setting a named member on an array or a string would throw, so such an answer is replaced
  // first.
  if (!answer.is_object()) answer = nlohmann::json::object();
  answer["rateLimited"] = true;
  answer["retryAfterSeconds"] = result.retryAfterSeconds;
  answer["error"] = kRateLimitedText;
  return true;
}

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F too.
    const auto byte = static_cast<unsigned char>(c);
    const bool isUnreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                              (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                              c == '~';
    if (isUnreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%4" at the end of the text makes the whole result empty.
    if (i + 2 >= text.size()) return "";
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return "";
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return IsUtf8(out) ? out : std::string();
}
