#pragma once
// The one way this program replaces a file: write a temporary file beside the target,
// flush it to disk, then one rename over the target. The target is never deleted first,
// so a reader sees either the old or the new content, and a link in the target's place is
// replaced, never written through. Any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// Writes `bytes` to a fresh temporary file beside `target` (NewTemporaryFileName(), created
// exclusively, so two writers never share one and a planted file is never followed) and
// renames it over `target`, which keeps its permission bits (less setuid and setgid, which a
// rewritten file must not carry). On any failure the temporary file is removed, the target is
// left as it was, and the result is false. No folder is created.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept;

// Each call is one operation of the file-operation seam (base/FileOperations.h): kReplaceFile
// here, kCopyFile for the variant below.
//
// The same with the bytes read from `sourceFd` (from its offset to its end) and the
// permission bits `mode` (again less setuid and setgid) instead of the target's.
bool ReplaceFileAtomicallyFromFile(const std::filesystem::path& target, int sourceFd,
                                   mode_t mode) noexcept;

// A fresh name for a temporary file: ".stompforge-tmp-" and this process's owner mark
// (base/OwnerMark.h), of the same length whatever file it stands in for.
std::string NewTemporaryFileName();

// True when `fileName` is named as the temporary files above are, by whatever process.
bool IsTemporaryFileName(std::string_view fileName) noexcept;

// True when `fileName` is such a temporary file and the process that wrote it has provably
// ended: a kill between its creation and its rename left it, and nothing will finish it. A
// file of a running process (this one included) may still be renamed into place; a name of
// any other form may be a user's file and is never judged abandoned.
bool IsAbandonedTemporaryFile(std::string_view fileName) noexcept;

// The regular files directly in `folder` that IsAbandonedTemporaryFile names; none when it
// cannot be listed.
std::vector<std::filesystem::path> AbandonedTemporaryFiles(
    const std::filesystem::path& folder) noexcept;

// Removes them, with a line on standard error for each that stays. For the folders the program
// writes outside the Pedals folder: no lock is needed, as their writers have ended.
void RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder) noexcept;
