/*
 * Carries audio settings between the page's JSON and the host. A read answers with the document
 * that Stompforge::MakeStandaloneAudioSettings builds. A change starts from the host's current
 * settings, lays the page's keys over them and hands the result to the host. When the host
 * accepts, the reply is that same document built anew, so the page sees the host's state rather
 * than an echo of its request.
 */
#include "web/StandaloneAudioSettings.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/Stompforge.h"
#include "web/WebBridgeServices.h"

namespace webbridge {

namespace {

using nlohmann::json;
using AudioDevices = std::vector<plugin::PluginAPPHost::AudioDeviceState>;

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

// Starting from json::array() makes an empty device list [] rather than null.
json DeviceList(const AudioDevices& devices) {
  json list = json::array();
  for (const auto& device : devices)
    list.push_back({{"name", device.name},
                    {"label", device.label},
                    {"channels", device.channels},
                    {"sampleRates", device.sampleRates}});
  return list;
}

// An absent key leaves `name` as it was, so the page may send only what changed. A value that is
// not a string throws the library's type error.
void ReadName(const json& changes, const char* key, std::string& name) {
  if (const auto it = changes.find(key); it != changes.end()) name = it->get<std::string>();
}

void ReadNumber(const json& changes, const char* key, uint32_t& number) {
  if (const auto it = changes.find(key); it != changes.end()) number = SaturatedU32(*it);
}

}  // namespace

// The unsigned test must come first, because is_number_integer is also true for unsigned values.
// Read as int64_t, 18446744073709551615 would turn into -1 and saturate to 0 instead of
// 4294967295.
uint32_t SaturatedU32(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    return v > kU32Max ? kU32Max : static_cast<uint32_t>(v);
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    return v < 0 ? 0u : v > static_cast<int64_t>(kU32Max) ? kU32Max : static_cast<uint32_t>(v);
  }
  if (value.is_number_float()) {
    // Compared as doubles before any conversion: 1e300 and -1e300 never convert.
    const double v = std::trunc(value.get<double>());
    // NaN needs its own test: it fails every comparison and would reach the cast, which is
    // undefined for it. -0.5 is cut to -0.0 and gives 0.
    if (std::isnan(v) || v <= 0.0) return 0u;
    // A double holds 4294967295 exactly, so only values that fit reach the cast; 48000.9 gives
    // 48000.
    return v >= static_cast<double>(kU32Max) ? kU32Max : static_cast<uint32_t>(v);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1u : 0u;
  return value.get<uint32_t>();  // throws the type error for a text, null or a container
}

void GetStandaloneAudioSettings(Stompforge& engine, WebRequest& request) {
  request.reply = engine.MakeStandaloneAudioSettings();
}

void SetStandaloneAudioSettings(Stompforge& engine, WebRequest& request) {
  // Only an array whose first element is an object is taken.
  if (!request.params.is_array() || request.params.empty() || !request.params[0].is_object())
    return;
  const json& changes = request.params[0];
  WebBridgeServices& services = ServicesOf(engine);
  if (!services.HasAudioHost(engine)) {
    request.reply["error"] = "The standalone audio host is unavailable.";
    return;
  }
  // MIDI, driver type and the last channels stay the host's.
  plugin::PluginAPPHost::AppState requested = services.GetAudioSettingsState(engine).settings;
  // These edits touch a local copy. If a value of the wrong type throws here, the host has not yet
  // been handed anything.
  ReadName(changes, "inputDevice", requested.audioInputDevice);
  ReadName(changes, "outputDevice", requested.audioOutputDevice);
  ReadNumber(changes, "sampleRate", requested.sampleRate);
  ReadNumber(changes, "bufferSize", requested.bufferSize);
  ReadNumber(changes, "inputChannel", requested.firstInputChannel);
  ReadNumber(changes, "outputChannel", requested.firstOutputChannel);
  std::string error;
  if (!services.ApplyAudioSettingsState(engine, requested, error)) {
    request.reply["error"] = error;
    return;
  }
  request.reply = engine.MakeStandaloneAudioSettings();
}

}  // namespace webbridge

// Without an audio host the document holds "available" alone, so a reader must look at that key
// before the others.
nlohmann::json Stompforge::MakeStandaloneAudioSettings() {
  WebBridgeServices& services = ServicesOf(*this);
  if (!services.HasAudioHost(*this)) return {{"available", false}};
  const plugin::PluginAPPHost::AudioSettingsState state = services.GetAudioSettingsState(*this);
  const plugin::PluginAPPHost::AppState& current = state.settings;
  // The latency is in milliseconds, rounded to one decimal: 256 frames at 48000 give 53.33,
  // rounded to 53, hence 5.3. A sample rate of 0 gives 0.0 instead of a division by zero.
  return {{"available", state.available},
          {"running", state.running},
          {"stopped", state.stopped},
          {"driver", state.driver},
          {"note", state.note},
          {"latencyMs", current.sampleRate
                            ? std::round(10000.0 * state.latencyFrames / current.sampleRate) / 10.0
                            : 0.0},
          {"requiredInputChannels", state.requiredInputChannels},
          {"requiredOutputChannels", state.requiredOutputChannels},
          {"bufferSizes", state.bufferSizes},
          {"inputDevices", webbridge::DeviceList(state.inputs)},
          {"outputDevices", webbridge::DeviceList(state.outputs)},
          {"settings",
           {{"inputDevice", current.audioInputDevice},
            {"outputDevice", current.audioOutputDevice},
            {"sampleRate", current.sampleRate},
            {"bufferSize", current.bufferSize},
            {"inputChannel", current.firstInputChannel},
            {"outputChannel", current.firstOutputChannel}}}};
}
