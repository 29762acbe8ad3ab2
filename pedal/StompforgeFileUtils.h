#pragma once
// Static helpers for everything that touches pedal files: JSON and byte files, base64 and
// data URLs for the page, custom-scheme file URLs, PNG sizes, pedal ids, folder copies,
// capture listing and quick-setup detection. Any thread; only FileDataUrl (its cache) and
// GeneratePedalId (its generator) share state, each under its own mutex.
//
// Operations documented to throw raise std::filesystem::filesystem_error; all others
// report failure by their result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class StompforgeFileUtils {
 public:
  StompforgeFileUtils() = delete;

  // Standard base64 with "=" padding and no line breaks.
  static std::string Base64Encode(std::span<const uint8_t> bytes);
  // Lenient: bytes outside the alphabet (line breaks, URL-safe "-" and "_") are skipped, the
  // first "=" ends the input, leftover bits under a byte are dropped. Never fails.
  static std::vector<uint8_t> Base64Decode(std::string_view text);
  // Base64Decode of everything after the first "base64,"; no bytes without that marker.
  static std::vector<uint8_t> DecodeDataUrl(const std::string& text);

  // "data:<type>;base64,<bytes>" of an image file ("image/jpeg" for .jpg/.jpeg,
  // "image/svg+xml" for .svg, any letter case; else "image/png"); "" when the path is not a
  // regular file or nothing could be read. Results are cached, bounded, and a cached text
  // is used only while the file's size and times are unchanged. Throws when the file's
  // status cannot be read for a reason other than its absence.
  static std::string FileDataUrl(const std::filesystem::path& file);
  // "stompforge://" + the absolute, lexically normal path percent-encoded + "?v=" + the
  // modification time in milliseconds since the Unix epoch in upper-case hexadecimal
  // (no stamp when the time cannot be read); "" when the path is not a regular file.
  // Throws like FileDataUrl.
  static std::string FileWebUrl(const std::filesystem::path& file);
  // (width, height) from a PNG header, each at least 1; (1, 1) for anything unreadable.
  static std::pair<int32_t, int32_t> PngSize(const std::filesystem::path& file);
  // The same rule on the first bytes of an image not yet written.
  static std::pair<int32_t, int32_t> PngSizeOfBytes(std::span<const uint8_t> bytes);
  // folder/"background.png" when it is a regular file, else folder/"pedal-rohling.png" when
  // that is one, else folder/"background.png". Throws like FileDataUrl.
  static std::filesystem::path PedalGeometryImage(const std::filesystem::path& pedalFolder);

  // A pedal's records ("config.json", "quicksetup.json") are written within 1 MiB (the save's
  // bound), the download's "tone3000.json" far below: a file a little larger than that was not
  // written by the program, and is not read.
  static constexpr size_t kMaxRecordFileBytes = (size_t{1} << 20) + (size_t{64} << 10);

  // Any JSON value the file holds; an empty object when it cannot be read or parsed, or holds
  // more than kMaxRecordFileBytes.
  static nlohmann::json ReadJsonFile(const std::filesystem::path& file);
  // The same, with nothing for a file that cannot be read or parsed; `isTooLarge`, when given,
  // tells whether that was for its size.
  static std::optional<nlohmann::json> TryReadJsonFile(const std::filesystem::path& file,
                                                       bool* isTooLarge = nullptr);
  // The sentence for a record not read for its size: "<name> is larger than 1 MiB, so it was
  // not read.".
  static std::string RecordTooLargeText(const std::filesystem::path& file);
  // Creates missing parent folders, writes the value (2-space indent, sorted keys, UTF-8,
  // no final line feed) to a temporary file beside the path and renames it over the path. False,
  // with the target untouched and no temporary file left, when anything fails (a string that is not
  // valid UTF-8 included).
  static bool WriteJsonFile(const std::filesystem::path& file, const nlohmann::json& value);
  // Replaces the file with the bytes through a temporary file and a rename, creating no
  // folder.
  // No bytes: false without touching the file.
  static bool WriteBinaryFile(const std::filesystem::path& file, std::span<const uint8_t> bytes);

  // A random version-4 UUID: 36 characters, lower-case hexadecimal, 8-4-4-4-12.
  static std::string GeneratePedalId();
  // Lowers "A".."Z" only; every other byte (UTF-8 included) is kept.
  static std::string Lowercase(std::string text);

  // What a folder copy does with a link in the source that leads to a regular ".nam" file
  // (extension in any case). Every other link is always skipped.
  enum class CaptureLinks {
    kSkip,    // skipped and reported, like every other link (import)
    kFollow,  // the capture's bytes are copied under the link's name (quick setup, capture
              // replacement)
  };
  // Creates `to` with its parents and copies every folder and regular file below `from` into
  // it (links as `captureLinks` says; sockets, pipes and devices skipped), replacing existing
  // files and never writing through a link in the destination. Each link left out is added
  // to *skippedLinks (when given), relative to `from`. False for a source that is not a
  // readable folder, a destination inside the source, at the first error or once `isStopped`
  // (asked before each entry, when given) says so (what was copied stays). Never throws for
  // file-system errors.
  static bool CopyDirectoryContents(const std::filesystem::path& from,
                                    const std::filesystem::path& to,
                                    CaptureLinks captureLinks = CaptureLinks::kSkip,
                                    std::vector<std::filesystem::path>* skippedLinks = nullptr,
                                    std::function<bool()> isStopped = {});

  // The ".nam" files (extension in any case, links to files followed, links to folders not
  // entered) at any depth below the folder, as paths relative to it written lexically
  // ("Clean/Drive_3.nam"; a link keeps its own name), in ascending byte order. Empty when
  // the folder cannot be walked; throws for an error in the middle of the walk.
  static std::vector<std::string> NamFileNames(const std::filesystem::path& folder);
  // The same files as full paths (the folder joined with the names), in the same order.
  static std::vector<std::filesystem::path> NamFilePaths(const std::filesystem::path& folder);

  // Proposed knob mapping rows for a quick setup from the capture names under the folder:
  // a "toggle" row when exactly two subfolders hold captures, one "knob" row per key found
  // in the names, else one read-only "Preset" row; an empty array without captures.
  // Throws like NamFilePaths.
  static nlohmann::json DetectQuickSetupMappingRows(const std::filesystem::path& folder);
  // The distinct values (digit runs, "Min", "Max") that follow the key, in any letter case,
  // in the capture names under the folder, in ascending byte order. Throws like NamFilePaths.
  static std::vector<std::string> QuickSetupValuesForKey(const std::filesystem::path& captureFolder,
                                                         const std::string& key);
};
