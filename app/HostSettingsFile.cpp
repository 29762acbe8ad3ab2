#include "app/HostSettingsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "windowing/system/winlayer_ini.h"

namespace plugin {
namespace {

// No value read from a file can hold a line break, so this default marks a missing key.
constexpr const char* kMissing = "\n";

// The whole value, however long, or nothing when the key is missing.
std::optional<std::string> ReadText(const char* section, const char* key, const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const int size = static_cast<int>(buffer.size());
    const int n =
        GetPrivateProfileString(section, key, kMissing, buffer.data(), size, path.c_str());
    if (n < size - 1) break;
    buffer.resize(buffer.size() * 4);
  }
  std::string text(buffer.data());
  if (text == kMissing) return std::nullopt;
  return text;
}

std::optional<uint32_t> ParseU32(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

void ReadName(const char* section, const char* key, const std::string& path, std::string& out) {
  if (auto text = ReadText(section, key, path)) out = std::move(*text);
}

// True when the key held a usable number.
bool ReadNumber(const char* section, const char* key, const std::string& path, uint32_t& out) {
  const auto text = ReadText(section, key, path);
  if (!text) return false;
  if (const auto value = ParseU32(*text)) {
    out = *value;
    return true;
  }
  std::fprintf(stderr,
               "Stompforge settings: %s/%s in %s is not a number from 0 to 4294967295; using "
               "%u\n",
               section, key, path.c_str(), out);
  return false;
}

bool NeedsQuotes(const std::string& name) {
  auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
  return !name.empty() && (trimmed(name.front()) || trimmed(name.back()));
}

// A name as written: inside double quotes when the profile functions would trim it.
std::string NameText(const std::string& name) {
  return NeedsQuotes(name) ? "\"" + name + "\"" : name;
}

std::string NumberText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return text;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HostSettingsRead ReadHostSettings(const std::string& path, HostAppState& state) {
  HostSettingsRead read;
  ReadNumber("audio", "driver", path, state.driverType);
  ReadName("audio", "indev", path, state.audioInputDevice);
  ReadName("audio", "outdev", path, state.audioOutputDevice);
  ReadNumber("audio", "in1", path, state.firstInputChannel);
  ReadNumber("audio", "in2", path, state.lastInputChannel);
  ReadNumber("audio", "out1", path, state.firstOutputChannel);
  ReadNumber("audio", "out2", path, state.lastOutputChannel);
  ReadNumber("audio", "buffer", path, state.bufferSize);
  read.sampleRateSaved = ReadNumber("audio", "sr", path, state.sampleRate);
  ReadName("midi", "indev", path, state.midiInputPort);
  ReadName("midi", "outdev", path, state.midiOutputPort);
  ReadNumber("midi", "inchan", path, state.midiInputChannel);
  ReadNumber("midi", "outchan", path, state.midiOutputChannel);
  return read;
}

std::string WriteHostSettingsOrCause(const std::string& path, const HostAppState& state) {
  // Unsigned like the rest: a signed form would write large values back as negatives.
  const struct {
    const char* section;
    const char* key;
    std::string text;
  } keys[] = {
      {"audio", "driver", NumberText(state.driverType)},
      {"audio", "indev", NameText(state.audioInputDevice)},
      {"audio", "outdev", NameText(state.audioOutputDevice)},
      {"audio", "in1", NumberText(state.firstInputChannel)},
      {"audio", "in2", NumberText(state.lastInputChannel)},
      {"audio", "out1", NumberText(state.firstOutputChannel)},
      {"audio", "out2", NumberText(state.lastOutputChannel)},
      {"audio", "buffer", NumberText(state.bufferSize)},
      {"audio", "sr", NumberText(state.sampleRate)},
      {"midi", "indev", NameText(state.midiInputPort)},
      {"midi", "outdev", NameText(state.midiOutputPort)},
      {"midi", "inchan", NumberText(state.midiInputChannel)},
      {"midi", "outchan", NumberText(state.midiOutputChannel)},
  };
  // Every key is tried, so one failure does not leave the later keys behind; errno is taken
  // right after the first failure.
  int error = 0;
  for (const auto& key : keys)
    if (!WritePrivateProfileString(key.section, key.key, key.text.c_str(), path.c_str()) &&
        error == 0)
      error = errno ? errno : EIO;
  if (error == 0) return {};
  const std::string name = kHostSettingsFileName;
  // The profile functions never write over a file they could not read as settings.
  if (error == EBADMSG)
    return name + " holds no settings the program can read, so it is not written over.";
  return name + " could not be written (" +
         std::error_code(error, std::generic_category()).message() + ").";
}

bool EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (IsFolder(folder)) return true;
  // Each missing component from the top down, so the parents get the same private mode.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    if (IsFolder(part)) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && IsFolder(part))) return false;
  }
  return IsFolder(folder);
}

}  // namespace plugin
