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

// What tells one version of a file from another without reading it: a rewrite in place changes
// its size or times, a replacement by rename its identity.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileVersion Of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const FileVersion& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};
