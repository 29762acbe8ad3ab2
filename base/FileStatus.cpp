/*
 * Sorts the outcome of one stat call into the kinds of FileStatus; IsRegularFileOrThrow builds on
 * it and turns only the unreadable kind into an exception.
 */
#include "base/FileStatus.h"

#include <cerrno>
#include <system_error>

FileStatus StatFollowingLinks(const std::filesystem::path& path) noexcept {
  FileStatus status;
  if (::stat(path.c_str(), &status.info) != 0) {
    const int error = errno;
    // `kind` is still Missing by default here. A dangling link ends up here too, since stat looks
    // for its target.
    if (error == ENOENT || error == ENOTDIR) return status;
    status.kind = FileStatus::Kind::Unreadable;
    status.error = error;
    return status;
  }
  if (S_ISREG(status.info.st_mode))
    status.kind = FileStatus::Kind::Regular;
  else if (S_ISDIR(status.info.st_mode))
    status.kind = FileStatus::Kind::Directory;
  else
    status.kind = FileStatus::Kind::Other;
  return status;
}

bool IsRegularFileOrThrow(const std::filesystem::path& path, const char* operation) {
  const FileStatus status = StatFollowingLinks(path);
  // The saved errno travels in `status.error`, so the exception does not depend on later calls
  // leaving errno alone.
  if (status.kind == FileStatus::Kind::Unreadable)
    throw std::filesystem::filesystem_error(operation, path,
                                            std::error_code(status.error, std::generic_category()));
  return status.kind == FileStatus::Kind::Regular;
}
