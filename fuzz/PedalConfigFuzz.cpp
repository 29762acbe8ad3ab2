// config.json through the pedal reader, then stompforge-pick-capture's selection over the
// record in a small fixed pedal folder: the last eight bytes, when there are more than eight,
// are also the knob values (0..255 over 0..1, and a few odd ones).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "fuzz/support/FuzzSupport.h"
#include "pedal/PedalReader.h"
#include "pedal/PedalRepository.h"

namespace fs = std::filesystem;

namespace {

// Captures named the way pedals name them: keys and values, folder toggles, a subfolder.
const fs::path& PedalFolder() {
  static const fs::path folder = [] {
    const fs::path pedal = fuzzsupport::Scratch() / "Pedal";
    for (const char* name : {"NAM/Gain_1 Tone_5.nam", "NAM/Gain_10 Tone_5.nam",
                             "NAM/Gain_5 Tone_1.nam", "NAM/drive 3 Low.nam", "NAM/drive 7 High.nam",
                             "NAM/Off.nam", "NAM/On.nam", "NAM/A/Gain_1.nam", "NAM/A/Gain_9.nam",
                             "NAM/B/Max.nam", "NAM/B/x.NAM", "NAM/capture.nam", "NAM/notes.txt"}) {
      fs::create_directories((pedal / name).parent_path());
      fuzzsupport::WriteBytes(pedal / name, "{}");
    }
    return pedal;
  }();
  return folder;
}

float KnobValue(uint8_t byte) {
  switch (byte) {
    case 0xFF:
      return std::numeric_limits<float>::quiet_NaN();
    case 0xFE:
      return -0.25f;
    case 0xFD:
      return 7.5f;
    case 0xFC:
      return std::numeric_limits<float>::infinity();
    default:
      return static_cast<float>(byte) / 250.0f;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = PedalFolder();
  fuzzsupport::WriteBytes(folder / "config.json", data, size);

  std::array<float, 8> knobs{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  if (size > knobs.size())
    for (size_t i = 0; i < knobs.size(); ++i) knobs[i] = KnobValue(data[size - knobs.size() + i]);

  // As the tool does: one pedal, index 0.
  const PedalRepository repository({ParsePedal(folder)});
  const fs::path chosen = repository.FindModel(0, knobs);
  if (!chosen.empty()) {
    const fs::path captures = CaptureFolder(repository.Pedals().front());
    const fs::path relative = chosen.lexically_relative(captures);
    // The pick always lies inside the pedal's capture folder.
    if (relative.empty() || *relative.begin() == "..") __builtin_trap();
  }
  return 0;
}
