#pragma once
// The plug-in configuration record: filled by the plug-in's constructor and handed by value
// to the framework bases, which copy what they need at construction.

#include <cstdint>
#include <string>

namespace plugin {

struct Config {
  int nParams = 0;
  int nPresets = 0;
  // Legal channel configurations, e.g. "1-1 1-2": blank-separated, inputs "-" outputs, buses
  // separated by ".", "*" for any number of channels.
  std::string channelIOStr;
  // Each cut to its first 128 characters when copied into the plug-in's identity.
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  // Major << 16 | minor << 8 | bugfix (0x00010006 is 1.0.6).
  int32_t vendorVersion = 0;
  int32_t uniqueID = 0;  // four-character code
  int32_t mfrID = 0;     // four-character code
  int latencySamples = 0;
  bool doesMidiIn = false;
  bool doesMidiOut = false;
  bool doesMPE = false;
  bool hasStateChunks = false;
  int plugType = 0;  // 0 effect, 1 instrument, 2 MIDI effect, 3 generator
  bool hasUI = false;
  int editorWidth = 0;
  int editorHeight = 0;
  // Copied into the editor as sorted pairs: the smaller of each pair becomes the minimum.
  int minWidth = 0;
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  bool hostCanResize = false;
  std::string bundleID;
  std::string appGroupID;
};

}  // namespace plugin
