#include "pedal/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/AtomicWrite.h"
#include "base/FileRead.h"
#include "base/FreeName.h"
#include "base/JsonText.h"
#include "pedal/FavoriteBounds.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

enum class FileState {
  Absent,      // nothing there: start from an empty object
  Parsed,      // a JSON object
  Unparsable,  // opened, but not a JSON object: keep a copy before replacing it
  TooLarge,    // beyond the bound, not read: kept the same way
  Unopenable   // exists but cannot be opened: never replace it
};

struct Loaded {
  FileState state;
  json document;
  int error = 0;  // why an unopenable file could not be opened
};

// Caller holds the settings mutex.
Loaded LoadLocked(const fs::path& file) {
  const FileReadResult read = ReadFileWithin(file, SettingsStore::kMaxFileBytes);
  if (!read.bytes) {
    if (read.error == ENOENT || read.error == ENOTDIR) return {FileState::Absent, json::object()};
    if (read.error == EFBIG) return {FileState::TooLarge, json::object()};
    return {FileState::Unopenable, json::object(), read.error};
  }
  json doc = basetext::ReadJsonText(*read.bytes).value;
  if (doc.is_discarded() || !doc.is_object()) return {FileState::Unparsable, json::object()};
  return {FileState::Parsed, std::move(doc)};
}

constexpr int kLastUnreadableNumber = 999;

// Copies an unreadable settings file to the first free "<name>.unreadable-N"; why it could
// not, or an empty text.
std::string KeepUnreadableCopy(const fs::path& file) {
  fs::path aside = file;
  aside += ".unreadable";
  std::error_code failure;
  bool isEveryNameTaken = true;
  const fs::path kept =
      ClaimFirstFreeName(aside, {.isFirstNumbered = true, .lastNumber = kLastUnreadableNumber},
                         [&](const fs::path& candidate) {
                           std::error_code ec;
                           if (fs::copy_file(file, candidate, fs::copy_options::none, ec))
                             return NameClaim::kClaimed;
                           if (ec == std::errc::file_exists) return NameClaim::kTaken;
                           failure = ec;
                           isEveryNameTaken = false;
                           return NameClaim::kFailed;
                         });
  if (!kept.empty()) {
    std::fprintf(stderr, "Stompforge: %s could not be read; it was kept as %s\n", file.c_str(),
                 kept.filename().c_str());
    return {};
  }
  const std::string name = file.filename().string();
  if (isEveryNameTaken)
    return name + " cannot be read, and it cannot be kept aside before it is replaced: every name from " +
           name + ".unreadable-1 to -" + std::to_string(kLastUnreadableNumber) + " is taken.";
  return name + " cannot be read, and it could not be kept aside before it is replaced (" +
         failure.message() + ").";
}

// Whatever a write changes, it stores only what the bounds allow of the lists read back whole:
// a file that grew beyond them (by hand, or by an older version) shrinks at its next write.
struct KeyBound {
  const char* key;
  void (*keep)(json& value);
};
constexpr KeyBound kKeyBounds[] = {{"favorites", &favoritebounds::Bound}};

void KeepWithinBounds(json& document) {
  for (const KeyBound& bound : kKeyBounds) {
    const auto value = document.find(bound.key);
    if (value != document.end()) bound.keep(*value);
  }
}

std::string Reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Why a file that is there was not taken; empty for one that was.
std::string Problem(const Loaded& loaded, const fs::path& file) {
  const std::string name = file.filename().string();
  static_assert(SettingsStore::kMaxFileBytes == size_t{8} << 20, "the sentence names it");
  switch (loaded.state) {
    case FileState::Absent:
    case FileState::Parsed:
      return {};
    case FileState::TooLarge:
      return name + " is larger than 8 MiB, so it was not read: the settings show their " +
             "defaults, and the next change keeps the file aside as " + name +
             ".unreadable-1 (or the next free number) before writing a new one.";
    case FileState::Unparsable:
      return name + " is not a JSON object, so it was not read: the settings show their " +
             "defaults, and the next change keeps the file aside as " + name +
             ".unreadable-1 (or the next free number) before writing a new one.";
    case FileState::Unopenable:
      return name + " cannot be opened (" + Reason(loaded.error) +
             "): the settings show their defaults, and it is not written over.";
  }
  return {};
}

}  // namespace

json SettingsStore::Read(const fs::path& file) {
  return ReadWithProblem(file).document;
}

SettingsStore::Reading SettingsStore::ReadWithProblem(const fs::path& file) {
  Loaded loaded = [&file] {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return LoadLocked(file);
  }();
  std::string problem = Problem(loaded, file);
  // Only the size is news: the other cases were always read as defaults without a word.
  if (loaded.state == FileState::TooLarge)
    std::fprintf(stderr, "Stompforge: %s: %s\n", file.c_str(), problem.c_str());
  return {std::move(loaded.document), std::move(problem)};
}

bool SettingsStore::Update(const fs::path& file, const std::function<void(json&)>& modify) {
  return UpdateOrCause(file, modify).empty();
}

std::string SettingsStore::UpdateOrCause(const fs::path& file,
                                         const std::function<void(json&)>& modify) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  const std::string name = file.filename().string();
  Loaded loaded = LoadLocked(file);
  if (loaded.state == FileState::Unopenable)
    return name + " cannot be opened (" + Reason(loaded.error) + "), so it is not written over.";
  modify(loaded.document);
  KeepWithinBounds(loaded.document);

  std::string text;
  try {
    text = loaded.document.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return "a value is not valid UTF-8 text.";  // never write an altered value
  }

  std::error_code ec;
  const fs::path parent = file.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return "its folder " + parent.string() + " cannot be made (" + ec.message() + ").";
  }
  if (loaded.state == FileState::Unparsable || loaded.state == FileState::TooLarge) {
    std::string kept = KeepUnreadableCopy(file);
    if (!kept.empty()) return kept;
  }
  errno = 0;
  if (ReplaceFileAtomically(file, text)) return {};
  return name + " could not be written (" + Reason(errno ? errno : EIO) + ").";
}
