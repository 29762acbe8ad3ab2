// Data URLs and custom-scheme file URLs through which the page shows local images.

#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/FileRead.h"
#include "base/FileStatus.h"
#include "base/UrlText.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;

namespace {

// Images of a few pedals and backgrounds: enough for the page's working set, small enough
// that a long session does not keep every image it ever showed.
constexpr size_t kCacheMaxEntries = 64;
constexpr size_t kCacheMaxBytes = 32u * 1024 * 1024;

class DataUrlCache {
 public:
  std::optional<std::string> Find(const std::string& key, const FileVersion& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !(it->second.version == version)) return std::nullopt;
    it->second.lastUse = ++useClock_;
    return it->second.text;
  }

  void Store(const std::string& key, const FileVersion& version, const std::string& text) {
    if (text.size() > kCacheMaxBytes) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Erase(key);
    while (!entries_.empty() &&
           (entries_.size() >= kCacheMaxEntries || bytes_ + text.size() > kCacheMaxBytes))
      Erase(LeastRecentlyUsedKey());
    entries_[key] = Entry{version, text, ++useClock_};
    bytes_ += text.size();
  }

 private:
  struct Entry {
    FileVersion version;
    std::string text;
    uint64_t lastUse = 0;
  };

  void Erase(const std::string& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    bytes_ -= it->second.text.size();
    entries_.erase(it);
  }

  std::string LeastRecentlyUsedKey() const {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    return oldest->first;
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  size_t bytes_ = 0;
  uint64_t useClock_ = 0;
};

DataUrlCache& Cache() {
  static DataUrlCache cache;
  return cache;
}

const char* MediaTypeFor(const fs::path& file) {
  const std::string extension = pedaltext::Lower(file.extension().native());
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".svg") return "image/svg+xml";
  return "image/png";
}

// Status with links followed; throws when it cannot be read for a reason other than absence.
FileStatus StatusOrThrow(const fs::path& file, const char* operation) {
  FileStatus status = StatFollowingLinks(file);
  if (status.kind == FileStatus::Kind::Unreadable)
    throw fs::filesystem_error(operation, file,
                               std::error_code(status.error, std::generic_category()));
  return status;
}

// Whole milliseconds since the Unix epoch, truncated toward zero; nothing on overflow.
std::optional<int64_t> MillisecondsSinceEpoch(const timespec& time) {
  int64_t milliseconds = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(time.tv_sec), int64_t{1000}, &milliseconds))
    return std::nullopt;
  // tv_nsec counts forward from the second: before the epoch the sum would be floored.
  const int64_t roundUp = (time.tv_sec < 0 && time.tv_nsec % 1000000 != 0) ? 1 : 0;
  if (__builtin_add_overflow(milliseconds, time.tv_nsec / 1000000 + roundUp, &milliseconds))
    return std::nullopt;
  return milliseconds;
}

std::string UpperHex(int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  std::string text(digits, result.ptr);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string StompforgeFileUtils::FileDataUrl(const fs::path& file) {
  if (file.empty()) return "";
  const FileStatus status = StatusOrThrow(file, "cannot read the image's status");
  if (status.kind != FileStatus::Kind::Regular) return "";
  const FileVersion version = FileVersion::Of(status.info);
  const std::string& key = file.native();
  if (std::optional<std::string> cached = Cache().Find(key, version)) return std::move(*cached);

  // Read outside the lock; two callers missing at once both convert and the later store wins.
  const FileReadResult read = ReadWholeFile(file);
  if (!read.bytes || read.bytes->empty()) return "";
  const auto* data = reinterpret_cast<const uint8_t*>(read.bytes->data());
  std::string url = std::string("data:") + MediaTypeFor(file) + ";base64," +
                    Base64Encode(std::span<const uint8_t>(data, read.bytes->size()));
  // Stamped with the status taken before the read: a change during the read is seen next time.
  Cache().Store(key, version, url);
  return url;
}

std::string StompforgeFileUtils::FileWebUrl(const fs::path& file) {
  if (file.empty()) return "";
  const FileStatus status = StatusOrThrow(file, "cannot read the file's status");
  if (status.kind != FileStatus::Kind::Regular) return "";
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return "";
  const std::string text = absolute.lexically_normal().native();
  std::string url = "stompforge://";
  if (text.empty() || text.front() != '/') url += '/';
  url += basetext::PercentEncodePath(text);
  if (const std::optional<int64_t> stamp = MillisecondsSinceEpoch(status.info.st_mtim))
    url += "?v=" + UpperHex(*stamp);
  return url;
}
