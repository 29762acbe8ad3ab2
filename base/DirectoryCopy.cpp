#include "base/DirectoryCopy.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"

namespace fs = std::filesystem;

namespace {

// True when `inner` is `outer` or lies below it, both resolved through links: copying a
// folder into itself would walk its own copies.
bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path resolvedOuter = fs::canonical(outer, ec);
  if (ec) return false;
  const fs::path absoluteInner = fs::absolute(inner, ec);
  if (ec) return false;
  const fs::path resolvedInner = fs::weakly_canonical(absoluteInner, ec);
  if (ec) return false;
  const fs::path relative = resolvedInner.lexically_relative(resolvedOuter);
  return !relative.empty() && *relative.begin() != "..";
}

// A folder of the copy. An existing link in its place is removed rather than entered, so
// the files below it land in the copy and not wherever the link pointed.
bool MakeFolder(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISLNK(st.st_mode) || !FileOperationAllowed(FileOperationKind::kRemove, target) ||
        ::unlink(target.c_str()) != 0)
      return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return MakeFolderExclusive(target);
}

// Copies one regular file. `followLink` opens the entry through a link; otherwise a link
// that replaced the entry since it was listed is refused (O_NOFOLLOW).
bool CopyFile(const fs::path& entry, const fs::path& target, bool followLink) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(entry.c_str(), flags);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files: a pipe or device swapped in since the listing might never end.
  const bool isCopied = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        ReplaceFileAtomicallyFromFile(target, fd, st.st_mode);
  ::close(fd);
  return isCopied;
}

// False at an error; links that are not copied are added to `skipped`.
bool CopyEntry(const fs::directory_entry& entry, const fs::path& relative, const fs::path& target,
               const DirectoryCopyOptions& options, std::vector<fs::path>& skipped) {
  struct stat st {};
  if (::lstat(entry.path().c_str(), &st) != 0) return errno == ENOENT;  // gone meanwhile
  if (S_ISDIR(st.st_mode)) return MakeFolder(target);
  if (S_ISREG(st.st_mode)) return CopyFile(entry.path(), target, false);
  if (!S_ISLNK(st.st_mode)) return true;  // sockets, devices, pipes

  // A dangling or looping link has nothing to copy: it is skipped like any other.
  if (options.followFileLink &&
      StatFollowingLinks(entry.path()).kind == FileStatus::Kind::Regular &&
      options.followFileLink(relative))
    return CopyFile(entry.path(), target, true);
  skipped.push_back(relative);
  return true;
}

}  // namespace

DirectoryCopyResult CopyDirectoryTree(const fs::path& from, const fs::path& to,
                                      const DirectoryCopyOptions& options) {
  DirectoryCopyResult result;
  try {
    if (StatFollowingLinks(from).kind != FileStatus::Kind::Directory || IsSameOrInside(to, from))
      return result;
    if (!MakeFolders(to)) return result;
    std::error_code ec;
    // Links to folders are never entered: the walk does not follow them.
    fs::recursive_directory_iterator it(from, ec);
    if (ec) return result;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
      if (ec || (options.isStopped && options.isStopped())) return result;
      const fs::path relative = it->path().lexically_relative(from);
      if (relative.empty()) return result;
      if (options.leaveOut && options.leaveOut(relative)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!CopyEntry(*it, relative, to / relative, options, result.skippedLinks)) return result;
    }
    result.isCopied = !ec;
  } catch (const std::exception&) {
    result.isCopied = false;  // only allocations and the caller's predicate can throw
  }
  return result;
}
