#include "base/DirectoryCopy.h"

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

bool CopyEntry(const fs::path& entry, const fs::path& target) {
  const FileStatus status = StatFollowingLinks(entry);
  std::error_code ec;
  switch (status.kind) {
    case FileStatus::Kind::Directory:
      // A link to a folder is not entered by the walk: it becomes an empty folder.
      fs::create_directories(target, ec);
      return !ec;
    case FileStatus::Kind::Regular:
      fs::create_directories(target.parent_path(), ec);
      if (ec) return false;
      return fs::copy_file(entry, target, fs::copy_options::overwrite_existing, ec) && !ec;
    case FileStatus::Kind::Missing:  // a dangling link
    case FileStatus::Kind::Other:    // sockets, devices, pipes
      return true;
    case FileStatus::Kind::Unreadable:
      return false;
  }
  return false;
}

}  // namespace

bool CopyDirectoryTree(const fs::path& from, const fs::path& to) {
  if (StatFollowingLinks(from).kind != FileStatus::Kind::Directory || IsSameOrInside(to, from))
    return false;
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  fs::recursive_directory_iterator it(from, ec);
  if (ec) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path relative = it->path().lexically_relative(from);
    if (relative.empty() || !CopyEntry(it->path(), to / relative)) return false;
  }
  return !ec;
}
