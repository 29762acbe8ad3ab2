// State chunks through the plug-in's UnserializeState and the preset list's
// UnserializePresets, as a host hands them back; the first byte picks the plug-in's shape
// (state chunks on or off, its own state magic or the framework's) and where reading starts.

#include <cstddef>
#include <cstdint>

#include "framework/IByteChunk.h"
#include "fuzz/support/FuzzPlugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t shape = data[0];
  stompforge_test::TestPlugin plugin(fuzzsupport::FuzzPluginConfig((shape & 1) != 0));
  fuzzsupport::InitFuzzPluginParams(plugin);
  plugin.useOwnState = (shape & 2) != 0;
  plugin.MakeDefaultPreset("Default", 3);

  plugin::IByteChunk chunk;
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));
  const int start = (shape >> 2) % 5;
  const int end = plugin.UnserializeState(chunk, start);
  if (end > chunk.Size()) __builtin_trap();
  const int presetsEnd = plugin.UnserializePresets(chunk, start);
  if (presetsEnd > chunk.Size()) __builtin_trap();
  for (int i = 0; i < plugin.NPresets(); ++i) plugin.RestorePreset(i);
  plugin::IByteChunk again;
  plugin.SerializeState(again);
  return 0;
}
