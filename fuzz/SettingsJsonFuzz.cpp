// settings.json through the settings store's reads: the store itself and the pedal
// library's keys read through it (pedals folder, favourites, model size).

#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/support/FuzzSupport.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program folder lives in XDG_DATA_HOME: point it at the scratch folder.
  const fs::path data = fuzzsupport::Scratch() / "data";
  fs::create_directories(data / "Stompforge");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file = PedalRepository::ProgramFolder() / "settings.json";
  fuzzsupport::WriteBytes(file, data, size);

  const nlohmann::json document = SettingsStore::Read(file);
  if (!document.is_object()) __builtin_trap();
  (void)PedalRepository::PedalsFolder();
  (void)PedalRepository::LoadFavorites();
  const float modelSize = PedalRepository::LoadModelSize();
  if (!(modelSize >= 0.0f && modelSize <= 1.0f)) __builtin_trap();
  return 0;
}
