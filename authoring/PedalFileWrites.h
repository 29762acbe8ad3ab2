#pragma once
// Single files of a pedal folder, written through the file-operation seam.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace authoring {

// Replaces `to` with a copy of the regular file `from` (links to it followed: the template
// may be installed as links). False when `from` is no regular file or the copy fails.
bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the captures of `source` into `to` for a new pedal: a link to a ".nam" file brings
// its bytes, every other link is left out with one line on standard error.
bool CopyCaptures(const std::filesystem::path& source, const std::filesystem::path& to);

}  // namespace authoring
