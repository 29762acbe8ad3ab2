#pragma once
// Reading and writing the host's "settings.ini" through the profile functions. Main thread.
//
// Names go in and out byte for byte: a name that begins or ends with a blank or a quote is
// written inside double quotes, which the profile functions take off again when reading.
// A number that is no unsigned 32-bit decimal keeps its default, with one line on standard
// error naming the key.

#include <string>

#include "app/HostAppState.h"

namespace plugin {

inline constexpr const char* kHostSettingsFileName = "settings.ini";

struct HostSettingsRead {
  // The file held a usable "sr": a rate chosen before, not the default.
  bool sampleRateSaved = false;
};

// Reads every key the file holds into state; missing keys keep what state holds.
HostSettingsRead ReadHostSettings(const std::string& path, HostAppState& state);

// Writes every key in the file's order, and answers why the first failed write failed: a
// clause that completes "... could not be saved: " into one sentence ("settings.ini could not
// be written (No space left on device)."); empty when every key was written.
std::string WriteHostSettingsOrCause(const std::string& path, const HostAppState& state);

// Creates the folder and its missing parents with mode 0700 (under the process's umask). True
// when the folder exists afterwards; false for a path that is, or lies under, something else.
bool EnsurePrivateFolder(const std::string& folder);

}  // namespace plugin
