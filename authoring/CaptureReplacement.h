#pragma once
// A new source of captures for a saved pedal: checked, then copied into the pedal folder's
// capture staging folder, where the save's layout reads it and from where the save renames it
// into place as "NAM" (pedal/SaveJournal.h). Also the refresh of the pedal's TONE3000 origin
// from a capture folder. UI thread, under the Pedals folder lock.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace authoring {

enum class CaptureSource {
  kOwn,     // the pedal's own "NAM" folder (also through a link or ".."): nothing to copy
  kStaged,  // copied into the staging folder
};

// Stages the captures of `source` for the pedal in `folder`. The failure sentence, or an empty
// text with `*outcome` set. On failure nothing of it is left in the pedal folder. The copy ends
// as a failure once `isStopped` (when given) says so.
std::string StageCaptures(const std::filesystem::path& folder, const std::filesystem::path& source,
                          CaptureSource* outcome, const std::function<bool()>& isStopped = {});

// Sets "tone3000" of `config` to the object of `captureFolder`/"tone3000.json" when that
// carries a non-empty text "id"; otherwise removes it.
void RefreshCaptureOrigin(nlohmann::json& config, const std::filesystem::path& captureFolder);

// Makes each knob of `config` that picks captures by their names (by its key, or a file
// selector) list the values the names in `captureFolder` now carry, once a rename changed
// them; a knob whose values are still the same, or that would find none, stays as it is.
void RefreshCaptureValues(nlohmann::json& config, const std::filesystem::path& captureFolder);

}  // namespace authoring
