#pragma once
// A TONE3000 tone object in the program's own forms. The record's member names and
// fallbacks are a stored format: "tone3000.json" and pedal configurations keep them. Pure
// functions; any thread; none throws on any JSON input.

#include <nlohmann/json.hpp>

#include <span>
#include <string>

// The eleven string members "id", "title", "description", "creator", "creatorAvatarUrl",
// "creatorUrl", "imageUrl", "gear", "format", "license" and "url"; a tone that is no object
// gives every fallback. The four addresses keep only https URLs (IsSecureUrlText); any
// other value reads as empty.
nlohmann::json ToneMetadata(const nlohmann::json& tone);

struct ToneArchitecture {
  std::string code;  // "2", "1", "custom" or empty
  int modelCount = 0;
};
ToneArchitecture Architecture(const nlohmann::json& tone);

// The integer of the first name whose member yields one (null, booleans, arrays, objects
// and strings without a leading integer yield none); -1 when none does. Numbers beyond the
// 32-bit range are clamped.
int IntValue(const nlohmann::json& value, std::span<const char* const> names);
int IntValue(const nlohmann::json& value, const char* name);

// Where a tone's download count may be, in the order read.
inline constexpr const char* kSearchDownloadKeys[] = {"downloads_count", "download_count",
                                                      "downloads", "downloads_all_time",
                                                      "models_downloads_count"};
inline constexpr const char* kLibraryDownloadKeys[] = {"downloads_count", "download_count",
                                                       "downloads"};

// The catalogue's tone summary: the record plus "architecture", "modelCount" and
// "downloadCount" (-1 when no key yields one).
nlohmann::json ToneSummary(const nlohmann::json& tone, std::span<const char* const> downloadKeys);

// A JSON number as a 32-bit integer, truncated toward zero and clamped; true and false give
// 1 and 0. Any other type throws the JSON library's type error.
int ClampedInt(const nlohmann::json& value);
