#pragma once
// Pedal folders exported by the website before version 3 of its export: their config.json
// and quicksetup.json are rewritten into the form the editor reads today (text fonts of
// version 1, knob and text order, the control list and the text design). UI thread, inside
// an import; the folder is the import's own copy, never the user's source.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace authoring {

// True when `record` (a parsed quicksetup.json) marks a website export older than version 3:
// an object whose "source" is "website-demo" and whose "websiteExportVersion" (1 when
// absent, a fraction cut toward zero) is below 3. A "source" that is not a text, or a version
// that is not a number, throws the JSON library's type error.
bool IsOldWebsiteExport(const nlohmann::json& record);

// Rewrites config.json and quicksetup.json of `folder` from `record` and the config.json on
// disk; `pedalName` names the title text when config.json has no "name". True when both
// files were written (quicksetup.json only after config.json). A key read here with the
// wrong JSON type throws the JSON library's type error before anything is written.
bool NormaliseWebsiteExport(const std::filesystem::path& folder, nlohmann::json record,
                            const std::string& pedalName);

}  // namespace authoring
