// Proposed knob mappings for a quick setup, read from the capture names alone.

#include <algorithm>
#include <map>
#include <set>

#include "base/FileStatus.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pedaltext::IsDigit;
using pedaltext::IsLetter;

namespace {

using KeyTable = std::map<std::string, std::set<std::string>>;

bool IsSeparator(char c) {
  return c == '_' || c == '-';
}

// Direct subfolders (links followed) that hold at least one capture, by name in byte order.
std::vector<std::string> CaptureSubfolders(const fs::path& folder) {
  std::vector<std::string> names;
  if (StatFollowingLinks(folder).kind != FileStatus::Kind::Directory) return names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list the capture folder", folder, ec);
    const fs::path& entry = it->path();
    if (StatFollowingLinks(entry).kind == FileStatus::Kind::Directory &&
        !StompforgeFileUtils::NamFilePaths(entry).empty())
      names.push_back(entry.filename().native());
  }
  if (ec) throw fs::filesystem_error("cannot list the capture folder", folder, ec);
  std::sort(names.begin(), names.end());
  return names;
}

// Records the (key, value) pairs of one stem: a letter run is a key, followed by digits
// (after at most one "_" or "-") or by a word starting with "min" or "max". "Gain_5" keeps
// its underscore in the key ("Gain_") so that the key finds the value again in that form.
void Tokenise(const std::string& stem, KeyTable& table) {
  const size_t n = stem.size();
  size_t i = 0;
  for (;;) {
    while (i < n && !IsLetter(stem[i])) ++i;
    if (i == n) return;
    const size_t a = i;
    while (i < n && IsLetter(stem[i])) ++i;
    const size_t b = i;
    const bool isSeparatedDigit = b + 1 < n && IsSeparator(stem[b]) && IsDigit(stem[b + 1]);
    std::string key = stem.substr(a, b - a);
    if (isSeparatedDigit && stem[b] == '_') key += '_';
    const size_t v = isSeparatedDigit ? b + 1 : b;
    if (v < n && IsDigit(stem[v])) {
      size_t e = v;
      while (e < n && IsDigit(stem[e])) ++e;
      table[key].insert(stem.substr(v, e - v));
      i = e;
      continue;
    }
    const size_t restStart = (b < n && IsSeparator(stem[b])) ? b + 1 : b;
    const std::string rest = pedaltext::Lower(std::string_view(stem).substr(restStart, 3));
    if (rest == "min")
      table[key].insert("Min");
    else if (rest == "max")
      table[key].insert("Max");
    // The word that supplied Min or Max is scanned as a key word of its own next.
    i = b;
  }
}

json Row(const std::string& key, const std::string& name, size_t count, bool isReadOnlyKey,
         const char* controlType) {
  return json{{"key", key},
              {"name", name},
              {"count", count},
              {"readOnlyKey", isReadOnlyKey},
              {"controlType", controlType}};
}

}  // namespace

json StompforgeFileUtils::DetectQuickSetupMappingRows(const fs::path& folder) {
  json rows = json::array();
  const std::vector<std::string> subfolders = CaptureSubfolders(folder);
  if (subfolders.size() == 2) {
    json row = Row(subfolders[0], subfolders[0] + " / " + subfolders[1], 2, false, "toggle");
    row["value0"] = subfolders[1];
    rows.push_back(std::move(row));
  }

  const std::vector<fs::path> captures = NamFilePaths(folder);
  KeyTable table;
  for (const fs::path& capture : captures) Tokenise(capture.stem().native(), table);
  // The key keeps the separator that finds its values; the label a knob shows does not.
  for (const auto& [key, values] : table) {
    const std::string label = key.ends_with('_') ? key.substr(0, key.size() - 1) : key;
    rows.push_back(Row(key, label, values.size(), false, "knob"));
  }

  if (rows.empty() && !captures.empty())
    rows.push_back(Row("All files", "Preset", captures.size(), true, "knob"));
  return rows;
}

std::vector<std::string> StompforgeFileUtils::QuickSetupValuesForKey(const fs::path& captureFolder,
                                                                     const std::string& key) {
  const std::string lowerKey = pedaltext::Lower(key);
  std::set<std::string> values;
  for (const fs::path& capture : NamFilePaths(captureFolder)) {
    const std::string stem = capture.stem().native();
    const std::string lowerStem = pedaltext::Lower(stem);
    const size_t n = stem.size();
    // Every occurrence counts, overlapping ones too; an empty key occurs at every position.
    for (size_t pos = lowerStem.find(lowerKey); pos != std::string::npos;
         pos = lowerStem.find(lowerKey, pos + 1)) {
      if (pos != 0 && IsLetter(stem[pos - 1])) continue;
      size_t p = pos + lowerKey.size();
      if (p < n && IsSeparator(stem[p])) ++p;
      if (p >= n) continue;
      if (IsDigit(stem[p])) {
        size_t e = p;
        while (e < n && IsDigit(stem[e])) ++e;
        values.insert(stem.substr(p, e - p));
      } else if (lowerStem.compare(p, 3, "min") == 0)
        values.insert("Min");
      else if (lowerStem.compare(p, 3, "max") == 0)
        values.insert("Max");
    }
  }
  return {values.begin(), values.end()};
}
