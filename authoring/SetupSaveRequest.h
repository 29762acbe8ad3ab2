#pragma once
// The checks of a setup request before anything is read or written: the types of a save
// request's members, and the size of what a save or quick setup stores. Any thread.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace authoring {

// Every member the save reads must have the JSON type it is read as, also those read only
// later or only for some pedals. A wrong type throws the JSON library's type error.
void CheckSaveRequestTypes(const nlohmann::json& request);

// "quicksetup.json" keeps the setup request but its "visualState" and "slotIndex": at most
// this much of it as compact JSON. Layer pictures ("imageSource" texts of the advanced layers)
// do not count: they are pictures of any size, as the picture files a save writes are.
inline constexpr size_t kMaxStoredSetupBytes = size_t{1} << 20;
inline constexpr const char* kSetupTooLargeError =
    "The pedal setup is larger than 1 MiB and cannot be stored.";
bool IsStoredSetupTooLarge(const nlohmann::json& request);

}  // namespace authoring
