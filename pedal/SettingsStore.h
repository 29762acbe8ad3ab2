#pragma once
// The only reader and writer of "settings.json". Every Read and Update of every settings
// file in the process runs under one process-wide mutex, so read-modify-write sequences
// of different callers never lose each other's keys. Any thread except the audio thread.
//
// Lock order: this mutex may be taken while the repository lock is held, never the other
// way round. It is not recursive: a modification function must not call the store again
// (nor PedalRepository::PedalsFolder / LoadFavorites / LoadModelSize, which read through it).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

class SettingsStore {
 public:
  SettingsStore() = delete;

  // What the program writes stays far below this (favourites at their bounds, written with
  // every byte escaped, take about 6 MiB): a larger file is not read, so a file grown by hand or
  // by another program cannot stall every state.
  static constexpr size_t kMaxFileBytes = size_t{8} << 20;

  // The file's JSON object; an empty object when it is missing, unreadable, larger than
  // kMaxFileBytes, not JSON or not an object. Never throws for a bad file.
  static nlohmann::json Read(const std::filesystem::path& file);
  // The same, and why a file that is there was not taken (one sentence, logged on standard
  // error too: "settings.json is larger than 8 MiB, so it was not read. ..."); empty when it
  // was read or is missing.
  struct Reading {
    nlohmann::json document;
    std::string problem;
  };
  static Reading ReadWithProblem(const std::filesystem::path& file);

  // Reads the document as Read does, lets `modify` change it, keeps the lists read back whole
  // within their owners' bounds (whatever the update changed: a list grown beyond them, by hand
  // or by an older version, shrinks at the next write; "favorites" as
  // favoritebounds::Bound keeps it), and replaces the file atomically (written with
  // 2-space indent, sorted keys, no final line feed). False
  // when nothing was written; the file then keeps its old content. A file that exists
  // but cannot be opened is never overwritten; one that cannot be parsed is first kept
  // beside it as "<name>.unreadable-N". A value that is not valid UTF-8 fails the
  // update. A file larger than kMaxFileBytes is kept the same way, unread. An exception from
  // `modify` passes to the caller with nothing written.
  static bool Update(const std::filesystem::path& file,
                     const std::function<void(nlohmann::json&)>& modify);
  // The same, answering why nothing was written: a clause that completes "... could not be
  // saved: " into one sentence ("settings.json could not be written (No space left on
  // device)."); empty when the file was written.
  static std::string UpdateOrCause(const std::filesystem::path& file,
                                   const std::function<void(nlohmann::json&)>& modify);
};
