/*
 * Turns a downloaded manifest into the JSON object the notices callback receives. BuildPayload
 * reads each text through CappedString and each link through SecureUrl, which give an empty string
 * for a missing, mistyped or refused value, so one bad field does not spoil the rest. Only a
 * manifest that is no object or has no version yields an error object. IsNewerVersion compares the
 * number lists that VersionParts makes.
 */
#include "services/NetworkSettings.h"
#include "services/NoticeService.h"
#include "services/UrlPolicy.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxNews = 5;
constexpr int kMaxPartDigits = 9;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
}  // namespace

std::string CappedString(const nlohmann::json& object, const char* key, unsigned long maxBytes) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  const std::string& value = it->get_ref<const std::string&>();
  std::size_t start = 0;
  std::size_t end = value.size();
  while (start < end && IsBlank(value[start])) ++start;
  while (end > start && IsBlank(value[end - 1])) --end;
  std::string text = value.substr(start, end - start);
  if (text.size() <= maxBytes) return text;
  // The cut may fall inside a UTF-8 character, so trailing continuation bytes go, then the byte
  // before them, whether or not that character was whole. With maxBytes 4, "abcé" (5 bytes) is cut
  // to "abc" plus a lead byte, and ends as "abc".
  text.resize(maxBytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
  return text;
}

std::string SecureUrl(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  const std::string& url = it->get_ref<const std::string&>();
  return IsSecureUrlText(url) ? url : "";
}

// Reads up to the first character that is neither digit nor dot: "2.10.0-beta" gives 2, 10, 0,
// "1..2" gives 1, 0, 2, and "v1.2" gives an empty list.
std::vector<int> VersionParts(const std::string& text) {
  std::vector<int> parts;
  std::string current;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // Nine digits always fit an int, so std::stoi cannot throw; further digits are dropped.
      if (static_cast<int>(current.size()) < kMaxPartDigits) current += c;
    } else if (c == '.') {
      parts.push_back(current.empty() ? 0 : std::stoi(current));
      current.clear();
    } else {
      break;
    }
  }
  if (!current.empty()) parts.push_back(std::stoi(current));
  return parts;
}

bool NoticeService::IsNewerVersion(const std::string& a, const std::string& b) {
  const std::vector<int> first = VersionParts(a);
  const std::vector<int> second = VersionParts(b);
  // A version that cannot be read is never newer.
  if (first.empty()) return false;
  const std::size_t count = std::max(first.size(), second.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Missing parts count as 0, so "1.2" and "1.2.0" are equal, and parts compare as numbers, so
    // "1.10" is newer than "1.9".
    const int x = i < first.size() ? first[i] : 0;
    const int y = i < second.size() ? second[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

nlohmann::json NoticeService::BuildPayload(const nlohmann::json& manifest,
                                           const std::string& currentVersion) {
  const nlohmann::json unreadable = {{"error", "The update information could not be read."}};
  if (!manifest.is_object()) return unreadable;
  const std::string version = CappedString(manifest, "version", 64);
  if (version.empty()) return unreadable;
  std::string url = SecureUrl(manifest, "url");
  if (url.empty()) url = CurrentNetworkSettings().updatePageUrl;

  nlohmann::json news = nlohmann::json::array();
  const auto items = manifest.find("news");
  if (items != manifest.end() && items->is_array()) {
    for (const nlohmann::json& item : *items) {
      // Counts accepted items, so skipped ones do not use up the five places.
      if (news.size() >= kMaxNews) break;
      if (!item.is_object()) continue;
      const std::string id = CappedString(item, "id", 64);
      const std::string title = CappedString(item, "title", 90);
      if (id.empty() || title.empty()) continue;
      const std::string link = SecureUrl(item, "url");
      std::string label = CappedString(item, "label", 32);
      // A label without a link would lead nowhere, and a link needs some label to show.
      if (link.empty())
        label.clear();
      else if (label.empty())
        label = "Learn more";
      news.push_back({{"id", id},
                      {"kicker", CappedString(item, "kicker", 40)},
                      {"title", title},
                      {"body", CappedString(item, "body", 600)},
                      {"actionLabel", label},
                      {"actionUrl", link}});
    }
  }
  return {{"latestVersion", version},
          {"updateUrl", url},
          {"releaseNotes", CappedString(manifest, "notes", 600)},
          {"updateAvailable", IsNewerVersion(version, currentVersion)},
          {"news", news}};
}
