// Reading and writing whole pedal files: JSON documents, image bytes, PNG headers.

#include <cerrno>
#include <functional>
#include <utility>

#include "base/AtomicWrite.h"
#include "base/DirectoryCopy.h"
#include "base/FileRead.h"
#include "base/FileStatus.h"
#include "base/JsonText.h"
#include "pedal/PedalFileNames.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Joins four bytes, highest first: 00 00 02 80 gives 640. Zero and values negative as signed
// numbers become 1, so a caller never gets a size below 1.
int32_t PngDimension(const unsigned char* bigEndian) {
  const uint32_t raw = (uint32_t{bigEndian[0]} << 24) | (uint32_t{bigEndian[1]} << 16) |
                       (uint32_t{bigEndian[2]} << 8) | uint32_t{bigEndian[3]};
  // Values of 2^31 and more are negative as 32-bit signed numbers: no usable size.
  const auto value = static_cast<int32_t>(raw);
  return value < 1 ? 1 : value;
}

}  // namespace

std::pair<int32_t, int32_t> StompforgeFileUtils::PngSize(const fs::path& file) {
  // Signature (8 bytes), IHDR length and type (8), width (4), height (4).
  constexpr size_t kHeaderBytes = 24;
  const FileReadResult read = ReadFileStart(file, kHeaderBytes);
  if (!read.bytes) return {1, 1};
  const auto* data = reinterpret_cast<const uint8_t*>(read.bytes->data());
  // A file shorter than the header needs no check here, since the byte version answers 1 by 1 for
  // it.
  return PngSizeOfBytes(std::span<const uint8_t>(data, read.bytes->size()));
}

std::pair<int32_t, int32_t> StompforgeFileUtils::PngSizeOfBytes(std::span<const uint8_t> bytes) {
  constexpr size_t kHeaderBytes = 24;
  if (bytes.size() < kHeaderBytes) return {1, 1};
  const uint8_t* header = bytes.data();
  if (header[0] != 0x89 || header[1] != 'P') return {1, 1};
  // The width starts after 8 signature bytes and 8 of chunk length and type, the height 4 bytes
  // later, so 24 bytes are the least that allow both reads.
  return {PngDimension(header + 16), PngDimension(header + 20)};
}

// The background wins over the enclosure. When neither is a regular file the background's path is
// still returned, so a result does not prove that the file exists.
fs::path StompforgeFileUtils::PedalGeometryImage(const fs::path& pedalFolder) {
  const fs::path background = pedalFolder / pedalfiles::kBackground;
  if (IsRegularFileOrThrow(background, "cannot read the pedal image's status")) return background;
  const fs::path enclosure = pedalFolder / pedalfiles::kEnclosure;
  if (IsRegularFileOrThrow(enclosure, "cannot read the pedal image's status")) return enclosure;
  return background;
}

// A file that is too large, unreadable or malformed looks the same as one holding an empty object.
// Valid JSON of another type, such as an array, comes back as it is.
json StompforgeFileUtils::ReadJsonFile(const fs::path& file) {
  return TryReadJsonFile(file).value_or(json::object());
}

std::optional<json> StompforgeFileUtils::TryReadJsonFile(const fs::path& file, bool* isTooLarge) {
  const FileReadResult read = ReadFileWithin(file, kMaxRecordFileBytes);
  // Set before the early return and on every call, so the caller can tell an oversized file from
  // other failures without clearing the flag first.
  if (isTooLarge) *isTooLarge = read.error == EFBIG;
  if (!read.bytes) return std::nullopt;
  json value = basetext::ReadJsonText(*read.bytes).value;
  // Discarded marks text that did not parse; a file holding a plain null still counts as read.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string StompforgeFileUtils::RecordTooLargeText(const fs::path& file) {
  return file.filename().string() + " is larger than 1 MiB, so it was not read.";
}

bool StompforgeFileUtils::WriteJsonFile(const fs::path& file, const json& value) {
  std::string text;
  try {
    // The whole text is built before the folder or file is touched, so a failure here leaves an
    // existing file as it was.
    text = value.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return false;  // a string that is not valid UTF-8: nothing is written
  }
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  return ReplaceFileAtomically(file, text);
}

bool StompforgeFileUtils::WriteBinaryFile(const fs::path& file, std::span<const uint8_t> bytes) {
  // Empty input is refused, so it cannot replace a stored picture with an empty file.
  if (bytes.empty()) return false;
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ReplaceFileAtomically(file, view);
}

bool StompforgeFileUtils::CopyDirectoryContents(const fs::path& from, const fs::path& to,
                                                CaptureLinks captureLinks,
                                                std::vector<fs::path>* skippedLinks,
                                                std::function<bool()> isStopped) {
  DirectoryCopyOptions options;
  options.isStopped = std::move(isStopped);
  // Without kFollow the predicate stays unset; with it, the link's own name decides, not its
  // target's.
  if (captureLinks == CaptureLinks::kFollow)
    options.followFileLink = [](const fs::path& relative) {
      return pedaltext::HasNamExtension(relative);
    };
  DirectoryCopyResult result = CopyDirectoryTree(from, to, options);
  // Handed over even when the copy failed, replacing whatever the caller's list held.
  if (skippedLinks) *skippedLinks = std::move(result.skippedLinks);
  return result.isCopied;
}
