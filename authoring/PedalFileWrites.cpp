#include "authoring/PedalFileWrites.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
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

}  // namespace authoring
