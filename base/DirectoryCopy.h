#pragma once
// Copying a folder tree into another folder (captures into a new pedal, imported pedals).
// Any thread.

#include <filesystem>

// Creates `to` with its parents and copies every folder and regular file below `from` into it
// (links to files copied as files, links to folders as empty folders, other entries skipped),
// overwriting existing files. False for a source that is not a readable folder, a destination
// inside the source, or at the first error (what was copied stays). Never throws for
// file-system errors.
bool CopyDirectoryTree(const std::filesystem::path& from, const std::filesystem::path& to);
