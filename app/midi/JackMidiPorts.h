#pragma once
// MIDI on the JACK stream's own client: one input and one output port, registered as the host
// chooses them and read and written in the stream's process cycle. MIDI so adds no client to
// the server's graph, and an incoming message reaches the plug-in in the cycle it arrived in.
//
// A choice outlives the client: a port chosen while no stream is open is registered at the next
// open and connected once that client is active; a reopened stream gets it back the same way.
//
// Threads: Cycle runs on the client's process thread, and the input callback inside it; every
// other call is the main thread's. The process thread takes each port from an atomic, and the
// main thread waits out the cycle in flight (a few microseconds of our own code) before it
// unregisters a port or forgets a callback. Output crosses to the process thread through a
// single-writer queue; the JACK MIDI adapters (Make...) are the main thread's face of it.

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/JackClient.h"
#include "app/midi/MidiAdapter.h"
#include "framework/IMidiMsg.h"
#include "framework/SPSCQueue.h"

namespace plugin {

class JackMidiPorts {
 public:
  JackMidiPorts();
  JackMidiPorts(const JackMidiPorts&) = delete;
  JackMidiPorts& operator=(const JackMidiPorts&) = delete;

  // The stream's client, around its life: Attach before it is activated (registers the chosen
  // ports), Activated after (connects them), Deactivated when it stops, Detach once closed.
  void Attach(jack_client_t* client);
  // Connects each port to its chosen port and to the peers it had when last remembered; the
  // connections whose other port is not there (yet) are added to `missing` as output, input.
  void Activated(std::vector<std::pair<std::string, std::string>>& missing);
  // Before the ports go (a deactivation, or a server that went away): notes what the ports were
  // connected to, by the client's ports' short names, so that the next activation connects them
  // again as the audio ports are. A chosen port's own connection that was taken away stays away
  // while the choice stays.
  void Remember(const JackPortPeers& peers);
  void Deactivated() { active_ = false; }
  void Detach();
  // Held around the requests to the server that the main thread and the adapter's own thread
  // may make on the client meanwhile.
  std::mutex& Requests() { return requests_; }

  // The ports of other clients this direction's port could connect to: for input their MIDI
  // outputs, for output their MIDI inputs. Through the stream's client, else a short-lived one.
  std::vector<std::string> Listed(bool input);
  // Registers this direction's port as portName (while a client is attached) and connects it to
  // target (once active); an empty target leaves the connecting to others. False, with the
  // reason in ErrorText, when the port could not be registered or connected; the choice stays
  // and is tried again at the next open.
  bool Choose(bool input, const std::string& portName, const std::string& target);
  // Unregisters this direction's port and forgets the choice.
  void Forget(bool input);
  // A port chosen to connect to another client's.
  bool IsConnecting(bool input) const { return Side(input).chosen && !Side(input).target.empty(); }
  const std::string& ErrorText() const { return errorText_; }

  // Input. After CancelCallback returns the callback is not running and will not run again.
  void SetCallback(MidiInputCallback callback, void* userData);
  void CancelCallback();
  void IgnoreTypes(bool sysEx, bool timing, bool activeSensing);
  // Output: queues one whole message (1 to 512 bytes) for the next cycle. False, with the reason
  // in ErrorText, without an output port or when the queue is full.
  bool Send(const unsigned char* bytes, std::size_t size);

  // audio thread: writes the queued output, then (when deliverInput) hands this cycle's input
  // to the callback. Takes no lock, allocates nothing, waits for nothing.
  void Cycle(jack_nframes_t nFrames, bool deliverInput) noexcept;

 private:
  struct Direction {
    bool chosen = false;
    std::string portName;
    std::string target;             // another client's port; empty: others connect
    bool targetKept = true;         // connected to target when last remembered
    std::vector<std::string> kept;  // others' connections when the port was last remembered
    std::atomic<jack_port_t*> port{nullptr};
  };

  Direction& Side(bool input) { return input ? in_ : out_; }
  const Direction& Side(bool input) const { return input ? in_ : out_; }
  bool Register(bool input);
  bool Connect(bool input);
  void Unregister(bool input);
  // Main thread: returns once no cycle that began before the call is still running.
  void WaitForCycle() const;
  bool Fail(const std::string& text);

  void WriteOutput(jack_nframes_t nFrames) noexcept;
  void ReadInput(jack_nframes_t nFrames) noexcept;

  // Main thread.
  std::mutex requests_;
  jack_client_t* client_ = nullptr;
  bool active_ = false;
  std::string errorText_;
  Direction in_;
  Direction out_;

  std::atomic<MidiInputCallback> callback_{nullptr};
  std::atomic<void*> userData_{nullptr};
  std::atomic<unsigned> ignored_{0};
  std::atomic<int> inCycle_{0};
  SPSCQueue<SysExData> output_;
  // audio thread: a message the last cycle's buffer had no room for, the frames counted since
  // the attach, and when the last message came in (for its delta time).
  SysExData held_;
  bool holding_ = false;
  unsigned long long frames_ = 0;
  unsigned long long lastEventFrame_ = 0;
  bool hadEvent_ = false;
  double sampleRate_ = 48000.0;  // set at the attach, before the process thread runs
};

// Main thread: the MIDI input and output objects over the ports of one stream's client.
std::unique_ptr<MidiInputAdapter> MakeJackMidiInput(std::shared_ptr<JackMidiPorts> ports);
std::unique_ptr<MidiOutputAdapter> MakeJackMidiOutput(std::shared_ptr<JackMidiPorts> ports);

}  // namespace plugin
