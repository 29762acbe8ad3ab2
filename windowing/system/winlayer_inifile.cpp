#include "windowing/system/winlayer_inifile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "windowing/system/winlayer_atomicfile.h"

namespace {

constexpr int kCachedFiles = 32;
// More than this before the first section header: the file is no ini file (a binary or a log
// handed over by mistake is not parsed to the end).
constexpr size_t kMaxBytesBeforeFirstSection = 262144;
// A longer line is cut; its rest is read as the next line.
constexpr size_t kMaxLineBytes = 32 * 1024 * 1024;

WinLayerIniFile s_ctxs[kCachedFiles];
uint64_t acc_cnt = 0;

WinLayerFileStamp StampOf(const struct stat& st) {
  WinLayerFileStamp s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modifiedSeconds = st.st_mtim.tv_sec;
  s.modifiedNanoseconds = st.st_mtim.tv_nsec;
  return s;
}

// Follows a symbolic link: the cache tracks the file the link points at.
WinLayerFileStamp StatPath(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}

std::string_view TrimRight(std::string_view s, const char* chars) {
  const size_t end = s.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

class IniParser {
 public:
  explicit IniParser(WinLayerIniSections& sections) : sections_(sections) {}

  // False once the text has proved not to be an ini file.
  bool Line(std::string_view raw) {
    if (!sawSection_) {
      bytesBeforeSection_ += raw.size();
      if (bytesBeforeSection_ > kMaxBytesBeforeFirstSection) return false;
    }
    std::string_view line = TrimRight(raw, " \t\r\n");
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return true;
    line.remove_prefix(start);
    if (line[0] == '[') {
      const size_t close = line.find(']', 1);
      if (close != std::string_view::npos) OpenSection(std::string(line.substr(1, close - 1)));
      return true;
    }
    const size_t eq = line.find('=');
    if (!current_ || eq == std::string_view::npos) return true;
    const std::string_view key = TrimRight(line.substr(0, eq), " \t\r\n");
    if (!key.empty()) current_->AddUnsorted(std::string(key), std::string(line.substr(eq + 1)));
    return true;
  }

  void Finish() {
    if (current_) current_->Resort();
  }

 private:
  void OpenSection(const std::string& name) {
    Finish();
    if (name.empty()) {
      current_ = nullptr;  // keys under "[]" belong nowhere
      return;
    }
    sawSection_ = true;
    current_ = sections_.Get(name);
    if (current_) {
      current_->DeleteAll();  // a repeated header discards what the earlier one gave
    } else {
      current_ = &sections_.Insert(name, WinLayerIniKeys());
    }
  }

  WinLayerIniSections& sections_;
  WinLayerIniKeys* current_ = nullptr;  // valid until the next section is inserted
  bool sawSection_ = false;
  size_t bytesBeforeSection_ = 0;
};

bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  char chunk[8192];
  while (line.size() < kMaxLineBytes && fgets(chunk, sizeof chunk, f)) {
    const size_t n = std::strlen(chunk);
    if (n == 0) break;
    line.append(chunk, n);
    if (chunk[n - 1] == '\n') break;
  }
  return !line.empty();
}

// Null for anything but a regular file: opening a FIFO must not wait for a writer, and a
// folder or device is no profile. errno then says why: EISDIR for a folder, EINVAL for
// anything else that is no regular file.
FILE* OpenRegularFile(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* f = nullptr;
  if (fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode))
      f = fdopen(fd, "r");
    else
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (!f) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

// False only when nothing is there: a missing file, or a missing folder on the way.
bool MayExist(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

void Load(WinLayerIniFile& file, const WinLayerFileStamp& current) {
  file.sections.DeleteAll();
  file.isStale = false;
  file.isUnreadable = false;
  file.readError = 0;
  // An unreadable file reads as empty until it changes.
  file.stamp = current;
  FILE* f = OpenRegularFile(file.fileName);
  if (!f) {
    file.readError = errno;
    file.isUnreadable = !file.fileName.empty() && MayExist(file.fileName);
    return;
  }
  // Cooperates with writers that lock the file while changing it in place.
  flock(fileno(f), LOCK_SH);
  IniParser parser(file.sections);
  std::string line;
  bool isIni = true;
  errno = 0;
  while (isIni && ReadLine(f, line)) isIni = parser.Line(line);
  if (isIni && !std::ferror(f)) {
    parser.Finish();
  } else {
    file.readError = !isIni ? EBADMSG : errno ? errno : EIO;
    file.sections.DeleteAll();
    file.isUnreadable = true;
  }
  // The stamp of what was read, not of what the path names by now.
  struct stat st;
  file.stamp = fstat(fileno(f), &st) == 0 ? StampOf(st) : WinLayerFileStamp();
  flock(fileno(f), LOCK_UN);
  std::fclose(f);
}

std::string FormatIni(const WinLayerIniSections& sections) {
  std::string out;
  for (const auto& [name, keys] : sections.Entries()) {
    out += '[';
    out += name;
    out += "]\n";
    for (const auto& [key, value] : keys.Entries()) {
      if (key.empty()) continue;
      out += key;
      out += '=';
      out += value;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// The file a write replaces: the path itself, or for a symbolic link the file it leads to, so
// that the link stays (settings are often linked dotfiles). A link is followed only when it
// and what it leads to belong to the calling user: anyone else's link could aim the write at
// any file the user may change. "" refuses the write, as for a dangling link, which is left
// alone rather than replaced by a plain file.
std::string WritableTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit on links followed in one lookup
  const uid_t user = geteuid();
  std::string target = path;
  bool isLink = false;
  for (int hop = 0; !target.empty(); ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return isLink ? "" : path;
    if (!S_ISLNK(st.st_mode)) {
      if (!isLink || st.st_uid == user) return target;
      errno = EPERM;
      return "";
    }
    if (st.st_uid != user || hop == kMaxLinks) {
      errno = st.st_uid != user ? EPERM : ELOOP;
      return "";
    }
    isLink = true;
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(target.c_str(), next.data(), next.size());
    if (n <= 0 || static_cast<size_t>(n) >= next.size()) {
      if (n > 0) errno = ENAMETOOLONG;
      return "";
    }
    next.resize(static_cast<size_t>(n));
    if (next[0] != '/') {
      const size_t slash = target.rfind('/');
      next = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + next;
    }
    target = next;
  }
  return "";
}

}  // namespace

WinLayerIniFile& WINLAYER_Internal_IniFileFor(const std::string& path) {
  WinLayerIniFile* slot = nullptr;
  WinLayerIniFile* leastRecent = &s_ctxs[0];
  for (WinLayerIniFile& c : s_ctxs) {
    if (!c.isInUse || c.fileName == path) {
      slot = &c;
      break;
    }
    if (c.lastUse < leastRecent->lastUse) leastRecent = &c;
  }
  if (!slot) slot = leastRecent;
  slot->lastUse = ++acc_cnt;
  const WinLayerFileStamp current = StatPath(path);
  if (slot->isInUse && slot->fileName == path && !slot->isStale && slot->stamp == current) {
    return *slot;
  }
  slot->isInUse = true;
  slot->fileName = path;
  Load(*slot, current);
  return *slot;
}

bool WINLAYER_Internal_WriteBackIni(WinLayerIniFile& file) {
  // A file that is there but could not be read would lose everything it holds.
  if (file.isUnreadable) {
    file.isStale = true;
    errno = file.readError ? file.readError : EIO;
    return false;
  }
  const std::string target = WritableTarget(file.fileName);
  const std::string text = target.empty() ? std::string() : FormatIni(file.sections);
  if (target.empty() || !WINLAYER_WriteFileAtomically(target.c_str(), text.data(), text.size())) {
    file.isStale = true;
    return false;
  }
  file.stamp = StatPath(file.fileName);
  return true;
}
