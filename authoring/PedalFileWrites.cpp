#include "authoring/PedalFileWrites.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "base/FreeName.h"
#include "pedal/StompforgeFileUtils.h"

namespace authoring {

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool isCopied = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        ReplaceFileAtomicallyFromFile(to, fd, st.st_mode);
  ::close(fd);
  return isCopied;
}

bool CopyCaptures(const std::filesystem::path& source, const std::filesystem::path& to) {
  std::vector<std::filesystem::path> skipped;
  const bool isCopied = StompforgeFileUtils::CopyDirectoryContents(
      source, to, StompforgeFileUtils::CaptureLinks::kFollow, &skipped);
  for (const auto& link : skipped)
    std::fprintf(stderr, "Stompforge: a link in the capture folder was not copied: %s\n",
                 (source / link).c_str());
  return isCopied;
}

std::optional<nlohmann::json> ReadRecordKeepingUnreadable(const std::filesystem::path& file) {
  std::optional<nlohmann::json> record = StompforgeFileUtils::TryReadJsonFile(file);
  if (record && record->is_object()) return record;
  if (StatFollowingLinks(file).kind == FileStatus::Kind::Missing) return nlohmann::json::object();
  const auto moveTo = [&file](const std::filesystem::path& candidate) {
    switch (RenameWithoutReplacing(file, candidate)) {
      case RenameOutcome::kRenamed:
        return NameClaim::kClaimed;
      case RenameOutcome::kTargetExists:
        return NameClaim::kTaken;
      case RenameOutcome::kFailed:
        break;
    }
    return NameClaim::kFailed;
  };
  const std::filesystem::path kept =
      ClaimFirstFreeName(file.parent_path() / (file.filename().string() + ".unreadable"),
                         {.isFirstNumbered = false, .lastNumber = 1000}, moveTo);
  if (!kept.empty()) {
    (void)SyncFolder(file.parent_path());  // the rewrite that follows must not land first
    std::fprintf(stderr, "Stompforge: %s could not be read; it was kept as %s\n", file.c_str(),
                 kept.filename().c_str());
    return nlohmann::json::object();
  }
  std::fprintf(stderr, "Stompforge: %s could not be read, nor moved aside; it is left as it is\n",
               file.c_str());
  return std::nullopt;
}

}  // namespace authoring
