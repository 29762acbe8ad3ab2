#pragma once
// The host's side of incoming MIDI: the MIDI library's callback sorts each message and hands
// it to the plug-in's input queues, which the audio thread empties before each block. Once
// the host starts shutting down nothing more is queued.

#include <atomic>
#include <cstddef>

#include "framework/IMidiMsg.h"

namespace plugin {

// The plug-in's input queues, as the MIDI thread sees them: single writer, never blocking.
class MidiInputQueues {
 public:
  virtual ~MidiInputQueues() = default;
  // MIDI thread. False when the queue is full and the message was dropped. Must not lock,
  // allocate, wait or throw.
  virtual bool QueueMidiInput(const IMidiMsg& msg) noexcept = 0;
  // bytes holds 1 to 512 bytes of one system-exclusive message.
  virtual bool QueueSysExInput(const unsigned char* bytes, std::size_t size) noexcept = 0;
};

class HostMidiInput {
 public:
  explicit HostMidiInput(MidiInputQueues& queues) noexcept : queues_(queues) {}

  // Main thread, when shutting down: messages arriving from now on are dropped.
  void SetExiting() noexcept { exiting_.store(true, std::memory_order_release); }

  // MIDI thread: the input callback, user data = this. Messages of one to three bytes are
  // short messages unless they start a system-exclusive one; up to 512 bytes are
  // system-exclusive; longer or empty messages are dropped.
  static void MidiCallback(double deltaSeconds, const unsigned char* bytes, std::size_t size,
                           void* userData) noexcept;

 private:
  MidiInputQueues& queues_;
  std::atomic<bool> exiting_{false};
};

}  // namespace plugin
