/*
 * Keeps a MIDI input and a MIDI output port on a JACK client that is handed in, and offers each
 * direction as a MIDI adapter. A chosen port is recorded even without a client: Attach registers
 * it on the next one, and Activated connects it, since JACK connects the ports of active clients
 * only. Remember notes who the ports were connected to, for Activated to restore. Sent messages
 * wait in a queue until Cycle writes them on the process thread, and Cycle also hands arriving
 * events to the input callback. The inCycle_ count lets other threads wait until a port or
 * callback is out of use.
 */
#include "app/midi/JackMidiPorts.h"

#include <jack/midiport.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "app/audio/JackClient.h"

namespace plugin {
namespace {

constexpr const char* kListingName = "Stompforge MIDI probe";
// The plug-in's output timer sends up to 256 short and 16 system-exclusive messages at once,
// and the process thread may not run between two of them.
constexpr int kOutputSlots = 273;

// Which kinds of message the input drops, as bits.
constexpr unsigned kIgnoreSysEx = 1;
constexpr unsigned kIgnoreTiming = 2;
constexpr unsigned kIgnoreActiveSensing = 4;

// Compares the whole status byte, so channel messages always pass. With ignored = 3
// (system-exclusive and timing), 0xF8 is dropped and 0xFE passes.
bool Ignored(unsigned ignored, unsigned char status) {
  if (status == 0xF0) return (ignored & kIgnoreSysEx) != 0;
  // Timing clock and time-code quarter frames.
  if (status == 0xF8 || status == 0xF1) return (ignored & kIgnoreTiming) != 0;
  if (status == 0xFE) return (ignored & kIgnoreActiveSensing) != 0;
  return false;
}

}  // namespace

JackMidiPorts::JackMidiPorts() {
  output_.Resize(kOutputSlots);
}

// Ports are only registered here. One that fails stays chosen, so the next Attach tries it again.
// Clearing holding_ drops a message left over from the old client, while those still queued go out
// on the new one.
void JackMidiPorts::Attach(jack_client_t* client) {
  client_ = client;
  active_ = false;
  sampleRate_ = jack_get_sample_rate(client);
  frames_ = 0;
  hadEvent_ = false;
  holding_ = false;
  for (bool input : {true, false}) {
    if (Side(input).chosen && !Register(input))
      std::fprintf(stderr, "Stompforge MIDI: %s\n", errorText_.c_str());
  }
}

void JackMidiPorts::Activated(std::vector<std::pair<std::string, std::string>>& missing) {
  active_ = true;
  for (bool input : {true, false}) {
    Direction& side = Side(input);
    jack_port_t* port = side.port.load();
    if (!port) continue;
    const std::string own = jack_port_name(port);
    const auto join = [&](const std::string& peer) {
      // JACK connects a source to a destination: the peer is the source for our input and the
      // destination for our output.
      const std::string& from = input ? peer : own;
      const std::string& to = input ? own : peer;
      const int result = jack_connect(client_, from.c_str(), to.c_str());
      if (result == 0 || result == EEXIST) return true;
      // A peer that is not there (yet) is no failure: it may come back in a moment.
      if (!jack_port_by_name(client_, peer.c_str())) {
        missing.emplace_back(from, to);
        return true;
      }
      return false;
    };
    // A target that was disconnected by the time of the last Remember is not joined again.
    if (!side.target.empty() && side.targetKept && !join(side.target))
      std::fprintf(stderr, "Stompforge MIDI: The MIDI port %s could not be connected.\n",
                   side.target.c_str());
    for (const std::string& peer : side.kept) join(peer);
  }
}

// With target A, peers {A, B} leave targetKept true and B in kept; peers {B} leave targetKept
// false, so Activated joins B alone. Without an active client the earlier record stands.
void JackMidiPorts::Remember(const JackPortPeers& peers) {
  if (!client_ || !active_) return;
  for (bool input : {true, false}) {
    Direction& side = Side(input);
    if (!side.port.load()) continue;
    side.kept.clear();
    side.targetKept = side.target.empty();
    const auto found = peers.find(side.portName);
    if (found == peers.end()) continue;
    for (const std::string& peer : found->second) {
      if (peer == side.target)
        side.targetKept = true;
      else
        side.kept.push_back(peer);
    }
  }
}

void JackMidiPorts::Detach() {
  // The client is closed: its ports and process thread are gone.
  client_ = nullptr;
  // The chosen names and peers stay, for the next Attach to register again.
  active_ = false;
  in_.port.store(nullptr);
  out_.port.store(nullptr);
}

std::vector<std::string> JackMidiPorts::Listed(bool input) {
  // Our input reads what another client's output writes.
  const unsigned long flags = input ? JackPortIsOutput : JackPortIsInput;
  if (client_) {
    // The colon ends the client's name in a full port name; without it, a client "Amp" would also
    // hide the ports of "Amp2".
    const std::string own = std::string(jack_get_client_name(client_)) + ":";
    std::vector<std::string> names;
    for (std::string& name : JackPortNames(client_, JACK_DEFAULT_MIDI_TYPE, flags))
      if (name.compare(0, own.size(), own) != 0) names.push_back(std::move(name));
    return names;
  }
  // With no client attached, a short-lived one reads the list and is closed again.
  jack_client_t* probe = OpenJackClient(kListingName);
  if (!probe) {
    Fail("No JACK server answers.");
    return {};
  }
  std::vector<std::string> names = JackPortNames(probe, JACK_DEFAULT_MIDI_TYPE, flags);
  jack_client_close(probe);
  return names;
}

// Without a client this succeeds at once and leaves the registering to Attach; with one not yet
// active, the connecting is left to Activated. When only the connection fails, the result is false
// but the port stays registered and chosen.
bool JackMidiPorts::Choose(bool input, const std::string& portName, const std::string& target) {
  Forget(input);
  Direction& side = Side(input);
  side.chosen = true;
  side.portName = portName;
  side.target = target;
  side.targetKept = true;
  if (!client_) return true;
  // Locked only after Forget has released it, as one thread cannot lock a std::mutex twice.
  const std::lock_guard<std::mutex> lock(requests_);
  return Register(input) && (!active_ || Connect(input));
}

void JackMidiPorts::Forget(bool input) {
  {
    const std::lock_guard<std::mutex> lock(requests_);
    Unregister(input);
  }
  Direction& side = Side(input);
  side.chosen = false;
  side.portName.clear();
  side.target.clear();
  side.targetKept = true;
  side.kept.clear();
}

bool JackMidiPorts::Register(bool input) {
  Direction& side = Side(input);
  jack_port_t* port = jack_port_register(client_, side.portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                         input ? JackPortIsInput : JackPortIsOutput, 0);
  if (!port) return Fail("The MIDI port \"" + side.portName + "\" could not be registered.");
  side.port.store(port);
  return true;
}

// Unlike the joins in Activated, a target that does not exist is a failure here.
bool JackMidiPorts::Connect(bool input) {
  const Direction& side = Side(input);
  if (side.target.empty()) return true;
  const std::string own = jack_port_name(side.port.load());
  const std::string& from = input ? side.target : own;
  const std::string& to = input ? own : side.target;
  const int result = jack_connect(client_, from.c_str(), to.c_str());
  if (result == 0 || result == EEXIST) return true;
  return Fail("The MIDI port " + side.target + " could not be connected.");
}

void JackMidiPorts::Unregister(bool input) {
  // The pointer is cleared first, then a running cycle is waited out: it may have loaded the old
  // port, which must stay registered until it ends.
  jack_port_t* port = Side(input).port.exchange(nullptr);
  if (!port || !client_) return;
  WaitForCycle();
  jack_port_unregister(client_, port);
}

// Works because Cycle raises the count before it loads a port or callback: once zero is seen,
// later cycles find what was stored before the wait. Calling this from within the input callback
// would wait for ever.
void JackMidiPorts::WaitForCycle() const {
  while (inCycle_.load() != 0) std::this_thread::yield();
}

bool JackMidiPorts::Fail(const std::string& text) {
  errorText_ = text;
  return false;
}

void JackMidiPorts::SetCallback(MidiInputCallback callback, void* userData) {
  CancelCallback();
  // Stored while no callback is set, and before the new one, so a cycle never pairs the new
  // callback with the old user data.
  userData_.store(userData);
  callback_.store(callback);
}

void JackMidiPorts::CancelCallback() {
  callback_.store(nullptr);
  WaitForCycle();
}

void JackMidiPorts::IgnoreTypes(bool sysEx, bool timing, bool activeSensing) {
  ignored_.store((sysEx ? kIgnoreSysEx : 0u) | (timing ? kIgnoreTiming : 0u) |
                 (activeSensing ? kIgnoreActiveSensing : 0u));
}

// True means queued, not yet written: the bytes are copied, and a later Cycle sends them.
bool JackMidiPorts::Send(const unsigned char* bytes, std::size_t size) {
  if (!bytes || size == 0 || size > kMaxSysExBytes)
    return Fail("A MIDI message of " + std::to_string(size) + " bytes cannot be sent.");
  if (!out_.port.load()) return Fail("No MIDI output port is open.");
  SysExData record;
  record.mSize = static_cast<int32_t>(size);
  std::memcpy(record.mData, bytes, size);
  if (!output_.Push(record)) return Fail("The MIDI output queue is full.");
  return true;
}

void JackMidiPorts::Cycle(jack_nframes_t nFrames, bool deliverInput) noexcept {
  inCycle_.fetch_add(1);
  WriteOutput(nFrames);
  if (deliverInput) ReadInput(nFrames);
  // Counted even when input is not delivered, so the times between events stay right.
  frames_ += nFrames;
  inCycle_.fetch_sub(1);
}

void JackMidiPorts::WriteOutput(jack_nframes_t nFrames) noexcept {
  jack_port_t* port = out_.port.load();
  if (!port) return;
  void* buffer = jack_port_get_buffer(port, nFrames);
  // An output buffer holds what was written to it last until it is cleared.
  jack_midi_clear_buffer(buffer);
  bool wrote = false;
  // A held message goes before the queue to keep the order. If the buffer takes two of three
  // messages, the third stays in held_ and is written first in the next cycle. One refused while
  // nothing has been written is discarded.
  while (holding_ || output_.Pop(held_)) {
    holding_ = true;
    const int result =
        jack_midi_event_write(buffer, 0, held_.mData, static_cast<std::size_t>(held_.mSize));
    // A message too large even for an empty buffer would wait for ever.
    if (result != 0 && wrote) break;
    holding_ = false;
    wrote = wrote || result == 0;
  }
}

void JackMidiPorts::ReadInput(jack_nframes_t nFrames) noexcept {
  jack_port_t* port = in_.port.load();
  const MidiInputCallback callback = callback_.load();
  if (!port || !callback) return;
  void* buffer = jack_port_get_buffer(port, nFrames);
  void* userData = userData_.load();
  const unsigned ignored = ignored_.load();
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event{};
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    if (Ignored(ignored, event.buffer[0])) continue;
    // Event times count from the cycle's start. At 48000 Hz, offset 200 in a cycle starting at 0
    // and offset 168 in one starting at 512 give 200 and 680: a delta of 480 / 48000 = 0.01
    // seconds. Ignored events do not count, so the delta runs from the last one delivered.
    const unsigned long long at = frames_ + event.time;
    const double delta = hadEvent_ ? static_cast<double>(at - lastEventFrame_) / sampleRate_ : 0.0;
    hadEvent_ = true;
    lastEventFrame_ = at;
    // The bytes lie in JACK's own buffer and are valid only during this cycle.
    callback(delta, event.buffer, event.size, userData);
  }
}

namespace {

// The MIDI adapter interface over one direction of the ports. The listing a port number refers
// to is the last one read.
template <typename Interface, bool kInput>
class JackMidiDirection : public Interface {
 public:
  explicit JackMidiDirection(std::shared_ptr<JackMidiPorts> ports) : ports_(std::move(ports)) {}
  ~JackMidiDirection() override { ports_->Forget(kInput); }

  std::string getApiDisplayName() override { return "JACK"; }
  // Must run before a port is named or opened: until then the list is empty and openPort refuses
  // any number.
  unsigned getPortCount() override {
    listed_ = ports_->Listed(kInput);
    return static_cast<unsigned>(listed_.size());
  }
  std::string getPortName(unsigned portNumber) override {
    return portNumber < listed_.size() ? listed_[portNumber] : std::string();
  }
  bool openPort(unsigned portNumber, const std::string& portName) override {
    // A number out of range also closes the port that was open.
    if (portNumber >= listed_.size()) {
      ports_->Forget(kInput);
      errorText_ = "There is no MIDI port " + std::to_string(portNumber) + ".";
      return false;
    }
    errorText_.clear();
    return ports_->Choose(kInput, portName, listed_[portNumber]);
  }
  bool openVirtualPort(const std::string& portName) override {
    errorText_.clear();
    // With an empty target the port is registered but connected to nothing.
    return ports_->Choose(kInput, portName, {});
  }
  void closePort() override { ports_->Forget(kInput); }
  bool isPortOpen() override { return ports_->IsConnecting(kInput); }
  std::string getErrorText() override {
    // The ports' text may come from the other direction, if both share the same ports.
    return errorText_.empty() ? ports_->ErrorText() : errorText_;
  }

 protected:
  std::shared_ptr<JackMidiPorts> ports_;

 private:
  std::vector<std::string> listed_;
  std::string errorText_;
};

class JackMidiInput final : public JackMidiDirection<MidiInputAdapter, true> {
 public:
  using JackMidiDirection::JackMidiDirection;
  // Runs before the base class forgets the port; once it returns, no cycle uses the callback's
  // user data.
  ~JackMidiInput() override { cancelCallback(); }
  void setCallback(MidiInputCallback callback, void* userData) override {
    ports_->SetCallback(callback, userData);
  }
  void cancelCallback() override { ports_->CancelCallback(); }
  void ignoreTypes(bool sysEx, bool timing, bool activeSensing) override {
    ports_->IgnoreTypes(sysEx, timing, activeSensing);
  }
};

class JackMidiOutput final : public JackMidiDirection<MidiOutputAdapter, false> {
 public:
  using JackMidiDirection::JackMidiDirection;
  bool sendMessage(const unsigned char* bytes, std::size_t size) override {
    return ports_->Send(bytes, size);
  }
};

}  // namespace

std::unique_ptr<MidiInputAdapter> MakeJackMidiInput(std::shared_ptr<JackMidiPorts> ports) {
  return std::make_unique<JackMidiInput>(std::move(ports));
}

std::unique_ptr<MidiOutputAdapter> MakeJackMidiOutput(std::shared_ptr<JackMidiPorts> ports) {
  return std::make_unique<JackMidiOutput>(std::move(ports));
}

}  // namespace plugin
