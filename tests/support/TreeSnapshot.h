#pragma once
// Everything below a folder as one comparable value: each entry's relative path with its
// type and, for a file its bytes, for a link its target. Links are not entered.

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TestFolder.h"

namespace testsupport {

using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot SnapshotTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  TreeSnapshot snapshot;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return snapshot;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st))
      snapshot[relative] = "link -> " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st))
      snapshot[relative] = "folder";
    else if (fs::is_regular_file(st))
      snapshot[relative] = "file " + ReadFile(it->path());
    else
      snapshot[relative] = "other";
  }
  return snapshot;
}

}  // namespace testsupport
