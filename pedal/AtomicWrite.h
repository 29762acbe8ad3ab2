#pragma once
// The one way this program replaces a file: write a temporary file beside the target,
// flush it to disk, then one rename over the target. The target is never deleted first,
// so a reader sees either the old or the new content. Any thread; callers serialise
// writes of one target themselves.

#include <filesystem>
#include <string_view>

// Writes `bytes` to `temporary` (created or truncated) and renames it over `target`.
// On any failure the temporary file is removed, the target is left as it was, and the
// result is false. No folder is created.
bool ReplaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                           std::string_view bytes) noexcept;
