#include "base/AtomicWrite.h"

#include "base/FileOperations.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned long> temporaryCounter{0};

constexpr std::string_view kTemporaryMark = ".tmp-";

// A whole run of decimal digits (no sign, no blank) read into `value`.
template <typename T>
bool ParseDigits(std::string_view text, T& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Permission bits only: a rewritten or copied file never becomes setuid or setgid.
constexpr mode_t kKeptModeBits = 0777;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
}

// A private file (0600 settings, say) must not become readable by others when rewritten.
mode_t ModeFor(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & kKeptModeBits;
  return 0666;
}

template <typename Fill>
bool Replace(const std::filesystem::path& target, FileOperationKind kind, mode_t mode,
             Fill fill) noexcept {
  try {
    if (!FileOperationAllowed(kind, target)) return false;
    mode &= kKeptModeBits;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      temporary = target.string();
      temporary.append(kTemporaryMark).append(std::to_string(::getpid())).append("-");
      temporary.append(std::to_string(temporaryCounter.fetch_add(1)));
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // open() applied the umask; the old file's own bits are what the user chose.
    if (mode != 0666) (void)::fchmod(fd, mode);
    // fsync before the rename: otherwise a crash can leave the new name on an empty file.
    bool ok = fill(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
  } catch (...) {
    return false;  // only the name's allocation can throw
  }
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept {
  return Replace(target, FileOperationKind::kReplaceFile, ModeFor(target), [bytes](int fd) { return WriteAll(fd, bytes); });
}

bool ReplaceFileAtomicallyFromFile(const std::filesystem::path& target, int sourceFd,
                                   mode_t mode) noexcept {
  return Replace(target, FileOperationKind::kCopyFile, mode, [sourceFd](int fd) { return CopyAll(sourceFd, fd); });
}

pid_t TemporaryFileWriter(std::string_view fileName) noexcept {
  const size_t mark = fileName.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = fileName.substr(mark + kTemporaryMark.size());
  const size_t dash = rest.find('-');
  pid_t pid = 0;
  unsigned long count = 0;
  if (dash == std::string_view::npos || !ParseDigits(rest.substr(0, dash), pid) ||
      !ParseDigits(rest.substr(dash + 1), count))
    return 0;
  return pid > 0 ? pid : 0;
}

bool IsAbandonedTemporaryFile(std::string_view fileName) noexcept {
  const pid_t pid = TemporaryFileWriter(fileName);
  // EPERM: the process runs under another user.
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}
