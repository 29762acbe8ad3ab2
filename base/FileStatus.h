#pragma once
// One status query of a path with links followed, telling absence apart from failure: a
// missing entry (ENOENT, ENOTDIR) is an answer, anything else (EACCES, ELOOP...) an error.
// Any thread.

#include <filesystem>

#include <sys/stat.h>

struct FileStatus {
  enum class Kind { Missing, Regular, Directory, Other, Unreadable };
  Kind kind = Kind::Missing;
  int error = 0;        // errno when kind is Unreadable
  struct stat info {};  // valid for Regular, Directory and Other
};

FileStatus StatFollowingLinks(const std::filesystem::path& path) noexcept;

// True for a regular file, false when it is missing or something else; throws
// std::filesystem::filesystem_error naming `operation` when the status cannot be read.
bool IsRegularFileOrThrow(const std::filesystem::path& path, const char* operation);
