/*
 * Sorts each incoming MIDI message by its bytes and size and queues it as a short or a
 * system-exclusive message, dropping it when shutdown has begun.
 */
#include "app/midi/HostMidiInput.h"

#include "app/midi/MidiInputKind.h"

namespace plugin {

void HostMidiInput::MidiCallback(double, const unsigned char* bytes, std::size_t size,
                                 void* userData) noexcept {
  auto* self = static_cast<HostMidiInput*>(userData);
  if (!self || self->exiting_.load(std::memory_order_acquire)) return;
  switch (ClassifyMidiInput(bytes, size)) {
    case MidiInputKind::Short:
      // A one-byte message has no data bytes, so 0 stands in for them.
      self->queues_.QueueMidiInput(
          IMidiMsg(0, bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0));
      break;
    case MidiInputKind::SysEx:
      self->queues_.QueueSysExInput(bytes, size);
      break;
    case MidiInputKind::Empty:
    case MidiInputKind::TooLong:
      break;
  }
}

}  // namespace plugin
