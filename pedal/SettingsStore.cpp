#include "pedal/SettingsStore.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "base/AtomicWrite.h"
#include "base/FileRead.h"
#include "base/FreeName.h"
#include "base/JsonText.h"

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
  Unopenable   // exists but cannot be opened: never replace it
};

struct Loaded {
  FileState state;
  json document;
};

// Caller holds the settings mutex.
Loaded LoadLocked(const fs::path& file) {
  const FileReadResult read = ReadWholeFile(file);
  if (!read.bytes) {
    if (read.error == ENOENT || read.error == ENOTDIR) return {FileState::Absent, json::object()};
    return {FileState::Unopenable, json::object()};
  }
  json doc = basetext::ReadJsonText(*read.bytes).value;
  if (doc.is_discarded() || !doc.is_object()) return {FileState::Unparsable, json::object()};
  return {FileState::Parsed, std::move(doc)};
}

// Copies an unreadable settings file to the first free "<name>.unreadable-N".
bool KeepUnreadableCopy(const fs::path& file) {
  fs::path aside = file;
  aside += ".unreadable";
  return !ClaimFirstFreeName(aside, {.isFirstNumbered = true, .lastNumber = 999},
                             [&file](const fs::path& candidate) {
                               std::error_code ec;
                               if (fs::copy_file(file, candidate, fs::copy_options::none, ec))
                                 return NameClaim::kClaimed;
                               return ec == std::errc::file_exists ? NameClaim::kTaken
                                                                   : NameClaim::kFailed;
                             })
              .empty();
}

}  // namespace

json SettingsStore::Read(const fs::path& file) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return LoadLocked(file).document;
}

bool SettingsStore::Update(const fs::path& file, const std::function<void(json&)>& modify) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Loaded loaded = LoadLocked(file);
  if (loaded.state == FileState::Unopenable) return false;
  modify(loaded.document);

  std::string text;
  try {
    text = loaded.document.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return false;  // not valid UTF-8: never write an altered value
  }

  std::error_code ec;
  const fs::path parent = file.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return false;
  }
  if (loaded.state == FileState::Unparsable && !KeepUnreadableCopy(file)) return false;
  return ReplaceFileAtomically(file, text);
}
