#pragma once
// Copying a folder tree into another folder (captures into a new pedal, imported pedals).
// Any thread.
//
// Folders copied here may come from other people, and the destination may already hold
// entries: a link in the source could pull a private file into the copy, and a link in the
// destination could make the copy write elsewhere. So links in the source are not followed
// unless the caller asks for it, and nothing is written through a link in the destination.

#include <filesystem>
#include <functional>
#include <vector>

struct DirectoryCopyOptions {
  // Asked for each link in the source whose target is a regular file, with the link's path
  // relative to the source: true copies the target's bytes as a file of the link's name.
  // Every other link (to a folder, dangling, or not asked for) is skipped and reported.
  std::function<bool(const std::filesystem::path& relative)> followFileLink;
  // Asked for each entry of the source with its path relative to the source: true leaves
  // the entry (and, for a folder, everything below it) out of the copy, unreported.
  std::function<bool(const std::filesystem::path& relative)> leaveOut;
  // Asked before each entry: true ends the copy there, as a failure (what was copied stays).
  std::function<bool()> isStopped;
};

struct DirectoryCopyResult {
  bool isCopied = false;
  // The links of the source that were not copied, relative to it, in the walk's order
  // (which is the file system's listing order).
  std::vector<std::filesystem::path> skippedLinks;
};

// Creates `to` with its parents and copies every folder and regular file below `from` into
// it; sockets, pipes and devices are skipped. An existing file of the same name is replaced
// by a rename, and an existing link where the copy puts a file or folder is removed first, so
// neither is written through. Fails (isCopied false) for a source that is not a readable
// folder, a destination inside the source, or at the first error (what was copied stays).
// Never throws for file-system errors.
DirectoryCopyResult CopyDirectoryTree(const std::filesystem::path& from,
                                      const std::filesystem::path& to,
                                      const DirectoryCopyOptions& options = {});
