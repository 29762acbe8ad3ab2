#pragma once
// A JACK client of the test's own with a MIDI output port "out" and a MIDI input port "in", on
// the server the environment names: what Send queues is written in its next cycle, what reaches
// "in" is kept for Received. Both cross to its process thread through lock-free queues.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "framework/IMidiMsg.h"
#include "framework/SPSCQueue.h"

namespace plugin::test {

using MidiBytes = std::vector<unsigned char>;

class JackMidiClient {
 public:
  explicit JackMidiClient(const std::string& name);
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  // "<name>:out" and "<name>:in".
  std::string Out() const;
  std::string In() const;
  // Any one thread; 1 to 512 bytes. False when the queue is full.
  bool Send(const MidiBytes& message);
  // The messages received since the last call, once at least `count` have come or the time ran
  // out.
  std::vector<MidiBytes> Received(std::size_t count, std::chrono::milliseconds timeout);
  // Whether our "in" (or "out") is connected to that port, or becomes so within `wait`: this
  // client sees a connection others made once the server has passed it on.
  bool IsConnected(bool in, const std::string& port,
                   std::chrono::milliseconds wait = std::chrono::seconds(10)) const;
  // Process cycles run so far: whether the server still runs this client.
  long Cycles() const { return cycles_.load(std::memory_order_relaxed); }

 private:
  static int OnProcess(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  SPSCQueue<SysExData> toSend_;
  SPSCQueue<SysExData> received_;
  std::vector<MidiBytes> pending_;  // read from the ring, not handed out yet
  std::atomic<long> cycles_{0};
};

// Sends the same note on and off on "out" every `periodFrames` frames: a `jack_midiseq` process
// (from jackd2's example clients) named `name`, so that it is no client of the calling process.
// Stopped and reaped at destruction.
class JackNoteLoop {
 public:
  JackNoteLoop(const std::string& name, unsigned periodFrames);
  ~JackNoteLoop();
  JackNoteLoop(const JackNoteLoop&) = delete;
  JackNoteLoop& operator=(const JackNoteLoop&) = delete;

  // The loop's output port once it is registered (within ten seconds), else empty.
  std::string WaitForPort() const;

 private:
  std::string name_;
  int pid_ = -1;
};

}  // namespace plugin::test
