/*
 * Replaces a file as a whole: the data goes into a temporary file beside the target, is flushed to
 * disk and then renamed over it, so a reader finds either the old content or the new.
 */
#include "windowing/winlayer_atomicfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {
std::atomic<unsigned> g_counter{0};
}

bool WINLAYER_WriteFileAtomically(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = std::string(path) + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
    // Created with the usual mode under the process's umask, like any new file.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is tried again, with the next counter value.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // The close stands first so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}
