#pragma once
// The checks of a setup before anything is written: the types of a save request's members
// (before anything is read, too), and the size of the records a save or quick setup stores.
// Any thread.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace authoring {

// Every member the save reads must have the JSON type it is read as, also those read only
// later or only for some pedals. A wrong type throws the JSON library's type error.
void CheckSaveRequestTypes(const nlohmann::json& request);

// What a pedal's "quicksetup.json" or "config.json" may hold, counted as the file is written
// (indented, after a save merged the request into the old record): every start reads them.
// Layer pictures do not count: they are written as files of their own (authoring/LayerImages.h).
inline constexpr size_t kMaxStoredSetupBytes = size_t{1} << 20;
inline constexpr const char* kSetupTooLargeError =
    "The pedal setup is larger than 1 MiB and cannot be stored.";
bool IsStoredRecordTooLarge(const nlohmann::json& record);

}  // namespace authoring
