#pragma once
// Reads a whole file into memory without streams: a JSON parser fed from a stream sees an
// exception when the "file" is a folder, and callers here must never throw for content.
// Any thread.

#include <filesystem>
#include <optional>
#include <string>

struct FileReadResult {
  std::optional<std::string> bytes;  // empty optional: could not be opened or read
  int error = 0;                     // errno of the failure
};

// Only regular files are read (links followed); anything else fails with EISDIR or EINVAL
// without waiting for a writer.
FileReadResult ReadWholeFile(const std::filesystem::path& file);
// The same for at most the first `maxBytes` bytes (fewer when the file is shorter).
FileReadResult ReadFileStart(const std::filesystem::path& file, size_t maxBytes);
// The whole file when it holds at most `maxBytes` bytes; a larger one fails with EFBIG, judged
// by its size before anything is read (and by what was read, should it grow meanwhile).
FileReadResult ReadFileWithin(const std::filesystem::path& file, size_t maxBytes);
