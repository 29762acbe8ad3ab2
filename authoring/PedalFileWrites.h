#pragma once
// Single files of a pedal folder, written through the file-operation seam.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace authoring {

// Replaces `to` with a copy of the regular file `from` (links to it followed: the template
// may be installed as links). False when `from` is no regular file or the copy fails.
bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the captures of `source` into `to` for a new pedal: a link to a ".nam" file brings
// its bytes, every other link is left out with one line on standard error. False, too, once
// `isStopped` (asked before each entry, when given) says so.
bool CopyCaptures(const std::filesystem::path& source, const std::filesystem::path& to,
                  std::function<bool()> isStopped = {});

// The most a chosen capture folder may hold to be copied into a pedal (CopyCaptures), folders
// and files counted alike: far above any set of captures, and far below a folder of downloads.
inline constexpr uint64_t kMaxCaptureFolderEntries = 4096;
inline constexpr uint64_t kMaxCaptureFolderBytes = 1000000000;

// Why `source` is not copied into a pedal: it holds more than the bounds above (links are not
// followed, but a link to a ".nam" file counts its file's bytes, as the copy takes them). The
// sentence names the folder's size; empty when it may be copied. Stops counting at the bound.
std::string CaptureFolderSizeRefusal(const std::filesystem::path& source);

// A pedal record ("quicksetup.json", "config.json") as read: its JSON object, or an empty
// object when there is no file or when the file holds no readable JSON object or is larger than
// the records' read bound (`isUnreadable`, with one line on standard error for the size).
struct StoredRecord {
  nlohmann::json document;
  bool isUnreadable = false;
  bool isTooLarge = false;
};
StoredRecord ReadRecord(const std::filesystem::path& file);

// Moves an unreadable record to the first free name of "<name>.unreadable",
// "<name>.unreadable-2", "-3"... "-1000", with one line on standard error, so that writing the
// record again loses nothing of it. Empty when it was moved; otherwise the sentence saying why
// it could not be, and it must not be written over.
std::string KeepUnreadableRecord(const std::filesystem::path& file);

// Both: the record's object, the unreadable file kept aside first. Nothing when it could not
// be moved.
std::optional<nlohmann::json> ReadRecordKeepingUnreadable(const std::filesystem::path& file);

}  // namespace authoring
