#include "base/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Beyond { kCut, kRefuse };

FileReadResult Read(const std::filesystem::path& file, size_t maxBytes, Beyond beyond) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. Regular files
  // ignore it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder, FIFO or device is no file to read (a device might never end).
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return {std::nullopt, error};
  }
  if (beyond == Beyond::kRefuse && static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return {std::nullopt, EFBIG};
  }
  // One byte past the bound tells a file that grew since fstat from one that fits.
  const size_t readBytes =
      beyond == Beyond::kRefuse && maxBytes < std::numeric_limits<size_t>::max() ? maxBytes + 1
                                                                                 : maxBytes;
  std::string bytes;
  if (beyond == Beyond::kRefuse) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  while (bytes.size() < readBytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, readBytes - bytes.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return {std::nullopt, error};
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > maxBytes) return {std::nullopt, EFBIG};
  return {std::move(bytes), 0};
}

}  // namespace

FileReadResult ReadWholeFile(const std::filesystem::path& file) {
  return Read(file, std::numeric_limits<size_t>::max(), Beyond::kCut);
}

FileReadResult ReadFileStart(const std::filesystem::path& file, size_t maxBytes) {
  return Read(file, maxBytes, Beyond::kCut);
}

FileReadResult ReadFileWithin(const std::filesystem::path& file, size_t maxBytes) {
  return Read(file, maxBytes, Beyond::kRefuse);
}
