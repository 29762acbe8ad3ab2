#pragma once
// The one way this program replaces a file: write a temporary file beside the target,
// flush it to disk, then one rename over the target. The target is never deleted first,
// so a reader sees either the old or the new content. Any thread.

#include <filesystem>
#include <string_view>

// Writes `bytes` to a fresh temporary file beside `target` ("<target>.tmp-<pid>-<n>",
// created exclusively, so two writers never share one and a planted file is never
// followed) and renames it over `target`, which keeps its permission bits. On any failure
// the temporary file is removed, the target is left as it was, and the result is false.
// No folder is created.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept;
