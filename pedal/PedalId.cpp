// New pedal ids, and the ASCII lower-casing that pedal names and keys are compared with.

#include <chrono>
#include <mutex>
#include <random>

#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace {

// One engine serves all id requests in the process, and each draw changes its state, so `mutex`
// must be held while drawing.
struct IdGenerator {
  IdGenerator() {
    std::random_device device;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock's low 32 bits join the four device words, so the seed still varies where
    // random_device is deterministic.
    std::seed_seq seed{device(), device(), device(), device(),
                       static_cast<uint32_t>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu)};
    engine.seed(seed);
  }

  std::mutex mutex;
  std::mt19937_64 engine;
};

IdGenerator& Generator() {
  static IdGenerator generator;
  return generator;
}

}  // namespace

std::string StompforgeFileUtils::GeneratePedalId() {
  uint8_t bytes[16];
  {
    IdGenerator& generator = Generator();
    std::uniform_int_distribution<int> byte(0, 255);
    std::lock_guard<std::mutex> lock(generator.mutex);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(generator.engine));
  }
  // Only the high nibble is replaced: 0xB7 becomes 0x47, so the third group starts with 4.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

std::string StompforgeFileUtils::Lowercase(std::string text) {
  return pedaltext::Lower(text);
}
