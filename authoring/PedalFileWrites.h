#pragma once
// Single files of a pedal folder, written through the file-operation seam.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace authoring {

// Replaces `to` with a copy of the regular file `from` (links to it followed: the template
// may be installed as links). False when `from` is no regular file or the copy fails.
bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the captures of `source` into `to` for a new pedal: a link to a ".nam" file brings
// its bytes, every other link is left out with one line on standard error.
bool CopyCaptures(const std::filesystem::path& source, const std::filesystem::path& to);

// The JSON object of a pedal record ("quicksetup.json", "config.json"); an empty object when
// there is no file. A file that holds no readable JSON object is first moved aside to the
// first free name of "<name>.unreadable", "<name>.unreadable-2", "-3"... with one line on
// standard error, so that writing the record again loses nothing of it. Nothing when it could
// not be moved: then it must not be written over.
std::optional<nlohmann::json> ReadRecordKeepingUnreadable(const std::filesystem::path& file);

}  // namespace authoring
