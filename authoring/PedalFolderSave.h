#pragma once
// One save of an existing pedal folder as a single change: every new file is written into a
// staging folder first, then a journal, backups of the old entries and the renames into place
// follow (pedal/SaveJournal.h). Any failure before the journal is marked committed puts every
// old entry back. UI thread, under the Pedals folder lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace authoring {

struct FolderWrite {
  enum class Kind { kBytes, kJson, kRemove };
  std::string name;  // in the pedal folder
  Kind kind = Kind::kBytes;
  std::vector<uint8_t> bytes;  // kBytes
  nlohmann::json document;     // kJson
  const char* error = "";      // the reply when it cannot be put in place
};

struct FolderSave {
  std::vector<FolderWrite> writes;  // in the order they are written
  // The capture staging folder becomes "NAM" (the old one is backed up).
  bool isReplacingCaptures = false;
  // Leads the refusal when a save folder's name is taken by an entry not the program's.
  const char* lead = "The pedal could not be saved";
};

// Carries the save out; an empty text on success, else the failure sentence, with the folder
// as it was (or, should the undo itself fail, with a journal the next recovery finishes).
// A removal that fails is skipped: the entry stays.
std::string CommitFolderSave(const std::filesystem::path& folder, const FolderSave& save);

}  // namespace authoring
