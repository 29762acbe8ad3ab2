/*
 * Turns loosely typed tone JSON into the program's text record and 32-bit counts, replacing absent
 * or unsuitable members with fallbacks. ToneSummary extends the record from ToneMetadata with
 * counts that come from Architecture and IntValue. Those counts pass through MemberInt, which
 * sorts out unsuitable types before ClampedInt could throw on them. Addresses pass through
 * SecureOnly before they enter the record.
 */
#include "services/ToneMetadata.h"

#include "services/Tone3000Json.h"
#include "services/UrlPolicy.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// The range is tested before the cast because converting an out-of-range double to int is
// undefined. 3e9 gives INT_MAX, and 2.9 and -2.9 give 2 and -2.
int ClampDouble(double value) {
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(value));
}

// Leading blanks, an optional sign, then the longest run of digits; what follows is ignored.
std::optional<int> LeadingInteger(const std::string& text) {
  // std::from_chars accepts a minus sign but neither blanks nor a plus, so those are skipped by
  // hand. " +12k" gives 12 and "1,234" gives 1. Digits too large for an int yield nothing, whereas
  // a JSON number of that size is clamped.
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
  (void)end;
  if (error != std::errc()) return std::nullopt;
  return number;
}

// An empty result lets IntValue go on to its next name. Booleans end up there too, although
// ClampedInt would convert them.
std::optional<int> MemberInt(const nlohmann::json& member) {
  if (member.is_number_integer() || member.is_number_unsigned() || member.is_number_float()) {
    // NaN fails both range tests in ClampDouble and would reach the cast, which is undefined for
    // it. Infinities need no such test, as they are clamped.
    if (member.is_number_float() && std::isnan(member.get<double>())) return std::nullopt;
    return ClampedInt(member);
  }
  if (member.is_string()) return LeadingInteger(member.get_ref<const std::string&>());
  return std::nullopt;
}

// Entries that are empty or no strings are skipped: [null, "", "a.png"] gives "a.png". The choice
// ignores the scheme, so if SecureOnly then rejects this image, later ones are not tried.
std::string FirstImage(const nlohmann::json& tone) {
  const auto images = tone.find("images");
  if (images == tone.end() || !images->is_array()) return "";
  for (const nlohmann::json& image : *images)
    if (image.is_string() && !image.get_ref<const std::string&>().empty())
      return image.get<std::string>();
  return "";
}

// Addresses reach page answers and stored configurations, which may later open them: only
// https ones are kept.
std::string SecureOnly(std::string url) {
  return IsSecureUrlText(url) ? url : std::string();
}

}  // namespace

int ClampedInt(const nlohmann::json& value) {
  // Unsigned must be tested first, because is_number_integer is true for unsigned values as well.
  // Read as a signed number, 2^63 would turn negative and clamp to INT_MIN instead of INT_MAX.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
  }
  if (value.is_number_float()) return ClampDouble(value.get<double>());
  return value.get<int>();  // booleans convert; other types throw the library's type error
}

// A member without a usable number does not end the search: with "downloads_count" null and
// "downloads" 7 the result is 7. A stored -1 looks the same to the caller as no number.
int IntValue(const nlohmann::json& value, std::span<const char* const> names) {
  if (!value.is_object()) return -1;
  for (const char* name : names) {
    const auto it = value.find(name);
    if (it == value.end()) continue;
    if (const std::optional<int> number = MemberInt(*it)) return *number;
  }
  return -1;
}

int IntValue(const nlohmann::json& value, const char* name) {
  const char* const names[] = {name};
  return IntValue(value, names);
}

ToneArchitecture Architecture(const nlohmann::json& tone) {
  // The order is the preference, and the first count of at least 1 wins. One "a2" model beside
  // forty "a1" models gives {"2", 1}; the forty are not added.
  static const struct {
    const char* member;
    const char* code;
  } kCounts[] = {
      {"a2_models_count", "2"}, {"a1_models_count", "1"}, {"custom_models_count", "custom"}};
  for (const auto& count : kCounts) {
    const int models = IntValue(tone, count.member);
    if (models >= 1) return {count.code, models};
  }
  // Reached when no architecture has a model. The total is then reported with an empty code, and
  // the -1 for a missing total becomes 0.
  const int models = IntValue(tone, "models_count");
  return {"", models < 0 ? 0 : models};
}

nlohmann::json ToneMetadata(const nlohmann::json& tone) {
  // Static because creator is a reference and needs an object to refer to when the tone has no
  // usable user. Lookups in it give the fallbacks.
  static const nlohmann::json kNoUser = nlohmann::json::object();
  const auto user = tone.is_object() ? tone.find("user") : tone.end();
  const nlohmann::json& creator = user != tone.end() && user->is_object() ? *user : kNoUser;
  return {
      {"id", StringValue(tone, "id", "")},
      {"title", StringValue(tone, "title", "(Untitled)")},
      {"description", StringValue(tone, "description", "")},
      {"creator", StringValue(creator, "username", "-")},
      {"creatorAvatarUrl", SecureOnly(StringValue(creator, "avatar_url", ""))},
      {"creatorUrl", SecureOnly(StringValue(creator, "url", ""))},
      {"imageUrl", SecureOnly(tone.is_object() ? FirstImage(tone) : std::string())},
      {"gear", StringValue(tone, "gear", "")},
      {"format", StringValue(tone, "format", "nam")},
      {"license", StringValue(tone, "license", "")},
      {"url", SecureOnly(StringValue(tone, "url", ""))},
  };
}

// The unknown values differ: modelCount falls back to 0, but downloadCount stays -1, so that zero
// downloads can be told from no figure.
nlohmann::json ToneSummary(const nlohmann::json& tone, std::span<const char* const> downloadKeys) {
  nlohmann::json summary = ToneMetadata(tone);
  const ToneArchitecture architecture = Architecture(tone);
  summary["architecture"] = architecture.code;
  summary["modelCount"] = architecture.modelCount;
  summary["downloadCount"] = IntValue(tone, downloadKeys);
  return summary;
}
