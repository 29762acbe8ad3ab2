#include "base/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileReadResult ReadWholeFile(const std::filesystem::path& file) {
  return ReadFileStart(file, std::numeric_limits<size_t>::max());
}

FileReadResult ReadFileStart(const std::filesystem::path& file, size_t maxBytes) {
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
  std::string bytes;
  char buffer[16384];
  while (bytes.size() < maxBytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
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
  return {std::move(bytes), 0};
}
