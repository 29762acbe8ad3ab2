#pragma once
// The library of custom control images: one folder per control type ("knob", "toggle",
// "led") inside the program folder's "Control Assets", listed in every state document.
// UI thread.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace webbridge {

class StateReader;

// Exactly "knob", "toggle" or "led".
bool IsControlAssetType(const std::string& type);

// The program folder's "Control Assets"/type; not created here.
std::filesystem::path ControlAssetFolder(const std::string& type);

// Where a copy of `source` goes in the type's folder: its stem with every byte other than
// an ASCII letter, digit, "-" or "_" made "_" (the type when nothing is left), its extension
// (".png" when it has none), then "-2", "-3"... until nothing, not even a link, has the name.
std::filesystem::path UniqueControlAssetPath(const std::filesystem::path& source,
                                             const std::string& type);

// {"knob": [...], "toggle": [...], "led": [...]}: the regular files (links followed) in each
// type's folder by name, byte order, each {"id": file name, "name": stem, "url": file URL}.
// A folder that is missing or cannot be listed gives an empty array; a file whose URL fails
// is set aside through `reader`.
nlohmann::json MakeControlAssetLibrary(StateReader& reader);

}  // namespace webbridge
