/*
 * Moves captures and single files into a pedal folder, measures a chosen capture folder against
 * the copy bounds, and reads JSON records so that one that cannot be read is kept. Reading and
 * keeping are separate steps: ReadRecord sorts a file into readable, missing or unreadable, and
 * KeepUnreadableRecord renames an unreadable one aside. ReadRecordKeepingUnreadable joins the two,
 * so a caller that gets a document back may write the record anew. The functions share no state.
 */
#include "authoring/PedalFileWrites.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "base/FreeName.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace authoring {

bool CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer. The type is then
  // checked on the open descriptor, so the file that was checked is the one that is copied, even
  // if the path changes meanwhile.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool isCopied = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        ReplaceFileAtomicallyFromFile(to, fd, st.st_mode);
  ::close(fd);
  return isCopied;
}

bool CopyCaptures(const std::filesystem::path& source, const std::filesystem::path& to,
                  std::function<bool()> isStopped) {
  std::vector<std::filesystem::path> skipped;
  const bool isCopied = StompforgeFileUtils::CopyDirectoryContents(
      source, to, StompforgeFileUtils::CaptureLinks::kFollow, &skipped, std::move(isStopped));
  // Runs whatever the copy returned, so links left out before a failure or a stop are still
  // reported.
  for (const auto& link : skipped)
    std::fprintf(stderr, "Stompforge: a link in the capture folder was not copied: %s\n",
                 (source / link).c_str());
  return isCopied;
}

namespace {

// "1.2 GB", "340 MB", "12 KB": decimal units, one decimal below 10.
std::string SizeText(uint64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // 340000000 is divided twice and gives "340 MB"; 1000000000 is divided three times, as exactly
  // 1000 still moves up a unit, and gives "1.0 GB".
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

}  // namespace

std::string CaptureFolderSizeRefusal(const std::filesystem::path& source) {
  uint64_t entries = 0;
  uint64_t bytes = 0;
  std::error_code ec;
  // Links are never entered: a loop or a link to the whole disk counts as one entry.
  std::filesystem::recursive_directory_iterator it(source, ec);
  // An error ends the walk, and the bounds are then judged on what was counted so far; a source
  // that cannot be opened gives the empty text.
  for (const std::filesystem::recursive_directory_iterator end; !ec && it != end;
       it.increment(ec)) {
    // Exactly 4096 entries pass; the next one leaves the count at 4097, which the test below
    // recognises. Only this count stops the walk early: bytes are summed to the end, so the
    // sentence can give the full size.
    if (++entries > kMaxCaptureFolderEntries) break;
    struct stat st {};
    const std::filesystem::path& entry = it->path();
    if (::lstat(entry.c_str(), &st) != 0) continue;
    // For a link to a ".nam" file, stat overwrites the link's own status with its target's, so the
    // target's bytes are added below. A dangling one is skipped, and other links stay links and
    // add no bytes.
    if (S_ISLNK(st.st_mode) && pedaltext::HasNamExtension(entry) && ::stat(entry.c_str(), &st) != 0)
      continue;
    if (S_ISREG(st.st_mode)) bytes += static_cast<uint64_t>(st.st_size);
  }
  std::string size;
  // Tested before the bytes, because the byte total is incomplete when the walk stopped early.
  if (entries > kMaxCaptureFolderEntries)
    size = "more than " + std::to_string(kMaxCaptureFolderEntries) + " files and folders";
  else if (bytes > kMaxCaptureFolderBytes)
    size = SizeText(bytes) + " in " + std::to_string(entries) + " files and folders";
  else
    return "";
  return "The selected NAM folder is too large to copy into a pedal: it holds " + size +
         ", and a pedal takes at most " + std::to_string(kMaxCaptureFolderEntries) +
         " files and folders of " + SizeText(kMaxCaptureFolderBytes) +
         " in all. Choose the folder that holds just the captures.";
}

StoredRecord ReadRecord(const std::filesystem::path& file) {
  bool isTooLarge = false;
  std::optional<nlohmann::json> record = StompforgeFileUtils::TryReadJsonFile(file, &isTooLarge);
  if (record && record->is_object()) return {std::move(*record), false, false};
  if (isTooLarge)
    std::fprintf(stderr, "Stompforge: %s: %s\n", file.c_str(),
                 StompforgeFileUtils::RecordTooLargeText(file).c_str());
  // Valid JSON that is no object, such as an array, gets here too. Only a missing file counts as a
  // fresh start; anything else is marked unreadable, so that it is not overwritten unnoticed.
  const bool isMissing = StatFollowingLinks(file).kind == FileStatus::Kind::Missing;
  return {nlohmann::json::object(), !isMissing, isTooLarge};
}

std::string KeepUnreadableRecord(const std::filesystem::path& file) {
  constexpr int kLastNumber = 1000;
  bool hasFailed = false;
  // The rename is itself the test for a free name, so no other file can take the name between a
  // check and the move, and a record kept earlier is not replaced. `hasFailed` tells a failed
  // rename from a run of taken names, since both leave `kept` empty.
  const auto moveTo = [&file, &hasFailed](const std::filesystem::path& candidate) {
    switch (RenameWithoutReplacing(file, candidate)) {
      case RenameOutcome::kRenamed:
        return NameClaim::kClaimed;
      case RenameOutcome::kTargetExists:
        return NameClaim::kTaken;
      case RenameOutcome::kFailed:
        break;
    }
    hasFailed = true;
    return NameClaim::kFailed;
  };
  const std::string name = file.filename().string();
  const std::filesystem::path kept =
      ClaimFirstFreeName(file.parent_path() / (name + ".unreadable"),
                         {.isFirstNumbered = false, .lastNumber = kLastNumber}, moveTo);
  if (!kept.empty()) {
    (void)SyncFolder(file.parent_path());  // the rewrite that follows must not land first
    std::fprintf(stderr, "Stompforge: %s could not be read; it was kept as %s\n", file.c_str(),
                 kept.filename().c_str());
    return "";
  }
  std::fprintf(stderr, "Stompforge: %s could not be read, nor moved aside; it is left as it is\n",
               file.c_str());
  if (hasFailed)
    return name + " could not be read, and it is not written over because it could not be " +
           "moved aside to keep it.";
  return name + " could not be read, and it is not written over because the names " + name +
         ".unreadable to " + name + ".unreadable-" + std::to_string(kLastNumber) +
         " that would keep it are all taken.";
}

std::optional<nlohmann::json> ReadRecordKeepingUnreadable(const std::filesystem::path& file) {
  StoredRecord record = ReadRecord(file);
  // A missing file is not unreadable and passes as an empty object, as does a record just moved
  // aside. Nothing is returned only while the unreadable file still stands under its own name.
  if (record.isUnreadable && !KeepUnreadableRecord(file).empty()) return std::nullopt;
  return std::move(record.document);
}

}  // namespace authoring
