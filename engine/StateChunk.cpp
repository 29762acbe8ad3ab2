// The saved state of the engine: the current format and the older ones it still reads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/GainDb.h"
#include "engine/Stompforge.h"
#include "framework/IParam.h"

namespace {

constexpr uint32_t kStateMagic = 0x54563038;
constexpr uint32_t kStateVersion = 3;
constexpr uint32_t kMaxIdBytes = 256;
constexpr int32_t kMaxStateIndex = 29;
constexpr int64_t kParameterBytes = Stompforge::kNumKnobParams * 8;
// Legacy table: pedal index, model size in percent, 16 rows of 5 knob percents.
constexpr int kLegacyRows = 16;
constexpr int kLegacyKnobs = 5;
// 16 + 16 * 5 * 8 = 656 bytes.
constexpr int kLegacyBytes = 16 + kLegacyRows * kLegacyKnobs * 8;

// Copies the bytes out because a field may lie at an unaligned position, as after an id of odd
// length. It checks no bounds: callers ask Holds first.
template <class T>
T Read(const plugin::IByteChunk& chunk, int64_t pos) {
  T value{};
  std::memcpy(&value, chunk.GetData() + pos, sizeof(T));
  return value;
}

// `end` is the position just past the field; 64-bit sums keep a large start position from
// overflowing.
bool Holds(const plugin::IByteChunk& chunk, int64_t end) {
  return end <= static_cast<int64_t>(chunk.Size());
}

}  // namespace

// An index without a pedal is written with an empty id, and reading then falls back to the index
// alone.
bool Stompforge::SerializeState(plugin::IByteChunk& chunk) const {
  const int32_t index = activePedalIndex.load();
  const float size = modelSize.load();
  const float inDb = inputGainDb.load();
  const float outDb = outputGainDb.load();
  const uint32_t muted = outputMuted.load() ? 1u : 0u;
  std::string id;
  {
    std::lock_guard<std::mutex> lock(repositoryLock);
    const auto& pedals = repository.Pedals();
    if (index >= 0 && static_cast<size_t>(index) < pedals.size())
      id = pedals[static_cast<size_t>(index)].id;
  }
  // Cut to the limit that UnserializeState accepts, since a longer id would make it refuse the
  // whole state.
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(id.size(), kMaxIdBytes));

  bool grew = true;
  // An unchanged size means the append failed; from then on nothing more is appended, so no later
  // field can land at the wrong offset.
  const auto put = [&](const auto& value) {
    const int before = chunk.Size();
    if (grew && chunk.Put(value) == before) grew = false;
  };
  put(kStateMagic);
  put(kStateVersion);
  put(index);
  put(size);
  put(n);
  if (grew && n > 0) {
    const int before = chunk.Size();
    if (chunk.PutBytes(id.data(), static_cast<int>(n)) == before) grew = false;
  }
  put(inDb);
  put(outDb);
  put(muted);
  return grew && SerializeParams(chunk);
}

int Stompforge::UnserializeState(const plugin::IByteChunk& chunk, int startPos) {
  const int64_t s = startPos;
  const bool versioned = s >= 0 && Holds(chunk, s + 4) && Read<uint32_t>(chunk, s) == kStateMagic;

  if (versioned) {
    // Everything is checked before anything changes, the parameter values included.
    if (chunk.Size() == 0 || !Holds(chunk, s + 16)) return -1;
    const uint32_t version = Read<uint32_t>(chunk, s + 4);
    if (version < 1 || version > 3) return -1;
    const int32_t storedIndex = Read<int32_t>(chunk, s + 8);
    const float storedSize = Read<float>(chunk, s + 12);
    std::string id;
    int64_t p = s + 16;
    if (version >= 2) {
      if (!Holds(chunk, s + 20)) return -1;
      const uint32_t n = Read<uint32_t>(chunk, s + 16);
      // Tested before the length is used, so a damaged one is refused at once.
      if (n > kMaxIdBytes) return -1;
      if (!Holds(chunk, s + 20 + n)) return -1;
      id.assign(reinterpret_cast<const char*>(chunk.GetData() + s + 20), n);
      // With a 10-byte id, p is s + 30: the gains lie at s + 30 and s + 34, the mute flag at s +
      // 38 and the parameters from s + 42 to s + 106.
      p = s + 20 + n;
    }
    float inDb = 0.0f;
    float outDb = 0.0f;
    bool muted = false;
    if (version == 3) {
      if (!Holds(chunk, p + 12)) return -1;
      inDb = Read<float>(chunk, p);
      outDb = Read<float>(chunk, p + 4);
      muted = Read<uint32_t>(chunk, p + 8) != 0;
      p += 12;
    }
    if (!Holds(chunk, p + kParameterBytes)) return -1;

    // The id wins over the index, which may name another pedal once the list has changed; the
    // clamped index serves when the id is empty or not found.
    int32_t index = std::clamp(storedIndex, 0, kMaxStateIndex);
    if (!id.empty()) {
      std::lock_guard<std::mutex> lock(repositoryLock);
      const int32_t found = repository.FindPedalIndexById(id);
      if (found >= 0) index = found;
    }
    activePedalIndex.exchange(index);
    // A size that is not a number keeps the current one.
    if (!std::isnan(storedSize)) modelSize.exchange(std::clamp(storedSize, 0.0f, 1.0f));
    SetInputGainDb(inDb);
    SetOutputGainDb(outDb);
    outputMuted.exchange(muted);
    // A parameter value that is not a number gives the parameter's default.
    const int end = UnserializeParams(chunk, static_cast<int>(p));
    // Requested after the pedal, size and knobs are in place, so the loader chooses from the
    // restored values.
    RequestReload();
    return end;
  }

  // Without the magic number the data is taken as the legacy table, which must be there in full.
  if (chunk.Size() == 0 || s < 0 || !Holds(chunk, s + kLegacyBytes)) return -1;
  const double storedIndex = Read<double>(chunk, s);
  const double percent = Read<double>(chunk, s + 8);
  // Clamped in double, so no value converts out of range; NaN names pedal 0.
  const int32_t index =
      std::isnan(storedIndex)
          ? 0
          : static_cast<int32_t>(std::clamp(std::round(storedIndex), 0.0, double(kLegacyRows - 1)));
  activePedalIndex.exchange(index);
  if (!std::isnan(percent))
    modelSize.exchange(static_cast<float>(std::clamp(percent / 100.0, 0.0, 1.0)));
  SetInputGainDb(0.0f);
  SetOutputGainDb(0.0f);
  outputMuted.exchange(true);
  // Only the active pedal's row is read: index 3 starts at s + 136, and the last row, 15, ends
  // exactly at s + 656.
  const int64_t row = s + 16 + static_cast<int64_t>(index) * kLegacyKnobs * 8;
  for (int i = 0; i < kNumKnobParams; i++) {
    // The table has five knobs per row, so the remaining three parameters get the middle position.
    double normalized = 0.5;
    if (i < kLegacyKnobs) {
      const double knobPercent = Read<double>(chunk, row + i * 8);
      normalized = std::isnan(knobPercent) ? 0.0 : std::clamp(knobPercent / 100.0, 0.0, 1.0);
    }
    GetParam(i)->SetNormalized(normalized);
    // OnParamChange, which otherwise fills this copy, is not called here, and SnapshotParameters
    // reads the copy when a capture is chosen.
    knobValues[static_cast<size_t>(i)].store(static_cast<float>(normalized));
  }
  // No parameter change is reported here: the page learns the knobs at its next poll.
  dirtyParameterMask.fetch_or((1u << kNumKnobParams) - 1u);
  WakeTimer();
  RequestReload();
  return static_cast<int>(s + kLegacyBytes);
}
