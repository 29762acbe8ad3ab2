// Preset and bank files (FXP, FXB) through the framework's loaders: the same bytes go to
// both, as a file picked by the user; the first byte picks the plug-in's shape.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzPlugin.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const auto file = (fuzzsupport::Scratch() / "preset.fxp").string();
  fuzzsupport::WriteBytes(file, data + 1, size - 1);

  stompforge_test::TestPlugin plugin(fuzzsupport::FuzzPluginConfig((data[0] & 1) != 0));
  fuzzsupport::InitFuzzPluginParams(plugin);
  plugin.useOwnState = (data[0] & 2) != 0;
  plugin.MakeDefaultPreset("Default", 3);
  plugin.LoadPresetFromFXP(file.c_str());
  plugin.LoadBankFromFXB(file.c_str());
  for (int i = 0; i < plugin.NPresets(); ++i) plugin.RestorePreset(i);
  return 0;
}
