// stompforge-pick-capture PEDAL_FOLDER V1 V2 V3 V4 V5 V6 V7 V8
// Prints the capture that the knob values of parameter slots 1 to 8 select for the pedal
// in PEDAL_FOLDER, as the engine's loader would pick it: a path relative to the pedal
// folder ("NAM/..."), or an empty line when none is chosen. Values are read as strtof
// reads them; "-0.25" and "nan" are values, not options.
// Exit status: 0 a line was printed, 1 the folder has no readable "config.json",
// 2 bad arguments.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "base/FileRead.h"
#include "pedal/PedalReader.h"
#include "pedal/PedalRepository.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: stompforge-pick-capture PEDAL_FOLDER V1 V2 V3 V4 V5 V6 V7 V8";

bool ParseValue(const char* text, float& value) {
  char* end = nullptr;
  value = std::strtof(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::cerr << "stompforge-pick-capture: expected a pedal folder and 8 knob values\n"
              << kUsage << "\n";
    return 2;
  }
  std::array<float, 8> knobValues{};
  for (size_t i = 0; i < knobValues.size(); ++i) {
    if (!ParseValue(argv[i + 2], knobValues[i])) {
      std::cerr << "stompforge-pick-capture: knob value " << i + 1 << " is not a number: \""
                << argv[i + 2] << "\"\n"
                << kUsage << "\n";
      return 2;
    }
  }

  const fs::path folder = argv[1];
  // The reader falls back to defaults for a missing file; this tool is for real pedals. It
  // reads the file itself, within its bound: here only whether it can be read is asked.
  const FileReadResult config = ReadFileStart(folder / "config.json", 1);
  if (!config.bytes) {
    std::cerr << "stompforge-pick-capture: cannot read " << (folder / "config.json").string()
              << ": " << std::strerror(config.error) << "\n";
    return 1;
  }

  const PedalRepository repository({ParsePedal(folder)});
  const fs::path chosen = repository.FindModel(0, knobValues);
  if (chosen.empty()) {
    std::cout << "\n";
    return 0;
  }
  const PedalDefinition& pedal = repository.Pedals().front();
  std::cout << (fs::path("NAM") / chosen.lexically_relative(CaptureFolder(pedal))).generic_string()
            << "\n";
  return 0;
}
