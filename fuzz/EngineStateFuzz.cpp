// The engine's saved state through its UnserializeState, as a host hands a chunk back; the
// first byte picks where reading starts. A state that reads must write and read back to the
// same bytes, and leave the engine's values in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/Stompforge.h"
#include "framework/IByteChunk.h"
#include "fuzz/support/FuzzEngine.h"

namespace {

bool SameBytes(const plugin::IByteChunk& a, const plugin::IByteChunk& b) {
  return a.Size() == b.Size() && std::memcmp(a.GetData(), b.GetData(), a.Size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<Stompforge> engine = [] {
    fuzzsupport::WriteFuzzPedal();
    return fuzzsupport::MakeFuzzEngine();
  }();
  if (size < 1) return 0;
  const int start = data[0] % 5;
  plugin::IByteChunk chunk;
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));

  const int end = engine->UnserializeState(chunk, start);
  if (end > chunk.Size()) __builtin_trap();
  const float modelSize = engine->modelSize.load();
  if (!(modelSize >= 0.0f && modelSize <= 1.0f)) __builtin_trap();
  if (!std::isfinite(engine->inputGainDb.load()) || !std::isfinite(engine->outputGainDb.load()))
    __builtin_trap();
  for (int i = 0; i < Stompforge::kNumKnobParams; i++) {
    const double value = engine->GetParam(i)->GetNormalized();
    if (!(value >= 0.0 && value <= 1.0)) __builtin_trap();
  }
  if (end < 0) return 0;

  plugin::IByteChunk saved;
  if (!engine->SerializeState(saved)) __builtin_trap();
  if (engine->UnserializeState(saved, 0) != saved.Size()) __builtin_trap();
  plugin::IByteChunk again;
  if (!engine->SerializeState(again) || !SameBytes(saved, again)) __builtin_trap();
  return 0;
}
