// The captures below a folder, at any depth, in one fixed order.

#include <algorithm>

#include "base/FileStatus.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;

namespace {

struct Capture {
  std::string name;  // relative to the listed folder, written lexically
  fs::path path;     // as the walk produced it
};

// Names are lexical (a link keeps its own name, not its target's) so that a folder copied
// with CopyDirectoryContents lists the same names as the original. Sorted by name in byte
// order, which never depends on the directory listing order.
std::vector<Capture> ListCaptures(const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return {};
  std::vector<Capture> captures;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list the captures", folder, ec);
    const fs::path& entry = it->path();
    if (!pedaltext::HasNamExtension(entry)) continue;
    const FileStatus status = StatFollowingLinks(entry);
    if (status.kind == FileStatus::Kind::Unreadable)
      throw fs::filesystem_error("cannot read a capture's status", entry,
                                 std::error_code(status.error, std::generic_category()));
    if (status.kind == FileStatus::Kind::Regular)
      captures.push_back({entry.lexically_relative(folder).generic_string(), entry});
  }
  if (ec) throw fs::filesystem_error("cannot list the captures", folder, ec);
  std::sort(captures.begin(), captures.end(),
            [](const Capture& a, const Capture& b) { return a.name < b.name; });
  return captures;
}

}  // namespace

std::vector<std::string> StompforgeFileUtils::NamFileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (Capture& capture : ListCaptures(folder)) names.push_back(std::move(capture.name));
  return names;
}

std::vector<fs::path> StompforgeFileUtils::NamFilePaths(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (Capture& capture : ListCaptures(folder)) paths.push_back(std::move(capture.path));
  return paths;
}
