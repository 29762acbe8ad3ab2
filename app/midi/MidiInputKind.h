#pragma once
// How an incoming MIDI message is queued for the audio thread. A message that starts with
// 0xF0 is system-exclusive whatever its length (a short one is still not a channel message);
// other messages of up to three bytes are short messages; longer ones are carried as
// system-exclusive records of at most 512 bytes.

#include <cstddef>

#include "framework/IMidiMsg.h"

namespace plugin {

enum class MidiInputKind { Empty, Short, SysEx, TooLong };

// Any thread.
constexpr MidiInputKind ClassifyMidiInput(const unsigned char* bytes, std::size_t size) noexcept {
  if (!bytes || size == 0) return MidiInputKind::Empty;
  if (size > kMaxSysExBytes) return MidiInputKind::TooLong;
  if (bytes[0] == 0xF0 || size > 3) return MidiInputKind::SysEx;
  return MidiInputKind::Short;
}

}  // namespace plugin
