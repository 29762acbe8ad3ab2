#pragma once
// MIDI message records carried between the page, the main thread and the audio thread.

#include <cstddef>
#include <cstdint>

namespace plugin {

// One short MIDI message.
struct IMidiMsg {
  int32_t mOffset = 0;  // sample offset within the block
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
      : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}
};

// A non-owning view of a system-exclusive message; the bytes stay with the sender.
struct ISysEx {
  int32_t mOffset = 0;  // sample offset within the block
  int32_t mSize = 0;    // in bytes
  const uint8_t* mData = nullptr;

  ISysEx() = default;
  ISysEx(int offset, const uint8_t* data, int size) : mOffset(offset), mSize(size), mData(data) {}
};

// The longest system-exclusive message carried between threads, in bytes.
inline constexpr std::size_t kMaxSysExBytes = 512;

// A system-exclusive message copied into a fixed record, so queues between threads carry it
// without allocating.
struct SysExData {
  int32_t mOffset = 0;
  int32_t mSize = 0;
  uint8_t mData[kMaxSysExBytes] = {};
};

}  // namespace plugin
