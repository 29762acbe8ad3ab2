#pragma once
// The checks of a setup before anything is written: the types of a save request's members
// (before anything is read, too), and the size of the records a save or quick setup stores.
// Any thread.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "authoring/LayerImages.h"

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

// The longest request a save or quick setup can be: every picture it may carry (the seven of the
// visual state and the layers) at the picture bound as a data URL, and room for the records'
// text. No page request is longer.
inline constexpr size_t kPicturesPerSave = 7 + kMaxLayerImages;
inline constexpr size_t kMaxDataUrlBytes = (kMaxLayerImageBytes + 2) / 3 * 4 + 64;
inline constexpr size_t kMaxSetupRequestBytes =
    kPicturesPerSave * kMaxDataUrlBytes + 4 * kMaxStoredSetupBytes;

}  // namespace authoring
