#pragma once
// Where downloaded captures go: a folder of our own in the user's temporary folder, one new
// folder per download inside it, and file names made safe for it.

#include <filesystem>
#include <string>

inline constexpr const char* kDownloadRootName = "ZELK_Stompforge_Tone3000";

// The name with blanks, / \ : * ? " < > |, bytes below 0x20 and 0x7F each turned into "_";
// an empty name becomes "model". Other bytes, non-ASCII ones included, stay. Pure.
std::string SafeName(std::string name);

// The shared download folder in the user's temporary folder, made with mode 0700 when
// missing and tightened to 0700 when it is ours. Empty when it is a link, no folder or
// another user's, or cannot be made; its parents are never made.
std::filesystem::path DownloadRoot();

// A folder new to this call, made by one exclusive mkdir with mode 0700: parent/base, or on
// a clash base-2, base-3 and so on. Empty on failure.
std::filesystem::path MakeNewFolder(const std::filesystem::path& parent, const std::string& base);

// Whether anything is at the path, a dangling link included.
bool PathExists(const std::filesystem::path& path);
