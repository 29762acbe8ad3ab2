#pragma once
// Where a download of the web view is written. POSIX only; main thread.

#include <string>
#include <string_view>

namespace plugin {

// The last path component of a name a server suggested, so it cannot climb out of the
// download folder; "download" when nothing usable remains.
std::string SafeDownloadName(std::string_view suggestedName);

// Creates a fresh folder with a random UUID name inside the per-user download folder
// (tempFolder/"stompforge-downloads-<uid>", mode 0700, refused when it is a link, not a folder
// or owned by someone else) and sets localPath to the safe file name inside it. False, with
// localPath empty and one line on standard error, when a folder cannot be made or is refused.
bool MakeDownloadPath(const std::string& tempFolder, std::string_view suggestedName,
                      std::string& localPath);

}  // namespace plugin
