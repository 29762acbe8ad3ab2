/*
 * Exchanges raw MIDI with other JACK clients and runs a separate process that plays a repeating
 * note. Messages cross between the test's thread and JACK's process callback as records in two
 * queues, one for each direction. The callback empties the outgoing queue and fills the incoming
 * one, while the test's side polls.
 */
#include "tests/app/JackMidiClient.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "tests/app/JackServer.h"
#include "tests/support/ChildProcess.h"

namespace plugin::test {
namespace {

constexpr int kQueueSlots = 257;

// Copies without checking the size, so callers must first keep it within kMaxSysExBytes.
SysExData AsRecord(const unsigned char* bytes, std::size_t size) {
  SysExData record;
  record.mSize = static_cast<int32_t>(size);
  std::memcpy(record.mData, bytes, size);
  return record;
}

}  // namespace

JackMidiClient::JackMidiClient(const std::string& name) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (!client) return;
  toSend_.Resize(kQueueSlots);
  received_.Resize(kQueueSlots);
  out_ = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  in_ = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, &JackMidiClient::OnProcess, this);
  // Set before activation, as are the queues and ports, because the process callback may run as
  // soon as the client is active.
  client_ = client;
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    client_ = nullptr;
  }
}

JackMidiClient::~JackMidiClient() {
  if (client_) CloseSettled(client_);
}

std::string JackMidiClient::Out() const {
  return client_ ? jack_port_name(out_) : "";
}

std::string JackMidiClient::In() const {
  return client_ ? jack_port_name(in_) : "";
}

bool JackMidiClient::Send(const MidiBytes& message) {
  if (!client_ || message.empty() || message.size() > kMaxSysExBytes) return false;
  return toSend_.Push(AsRecord(message.data(), message.size()));
}

// Drains the queue before looking at the clock, so a timeout of zero still takes what has already
// come. The result can hold more than `count` messages, or fewer once time runs out.
std::vector<MidiBytes> JackMidiClient::Received(std::size_t count,
                                                std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    SysExData record;
    while (received_.Pop(record)) pending_.emplace_back(record.mData, record.mData + record.mSize);
    if (pending_.size() >= count || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<MidiBytes> taken;
  taken.swap(pending_);
  return taken;
}

bool JackMidiClient::IsConnected(bool in, const std::string& port,
                                 std::chrono::milliseconds wait) const {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (client_ && jack_port_connected_to(in ? in_ : out_, port.c_str()) != 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int JackMidiClient::OnProcess(jack_nframes_t frames, void* self) {
  auto* me = static_cast<JackMidiClient*>(self);
  me->cycles_.fetch_add(1, std::memory_order_relaxed);
  void* out = jack_port_get_buffer(me->out_, frames);
  // A MIDI output buffer must be cleared in each cycle before events are written, even with
  // nothing to send, or old events could go out again.
  jack_midi_clear_buffer(out);
  SysExData record;
  while (me->toSend_.Pop(record))
    jack_midi_event_write(out, 0, record.mData, static_cast<std::size_t>(record.mSize));
  void* in = jack_port_get_buffer(me->in_, frames);
  const uint32_t count = jack_midi_get_event_count(in);
  // An event's bytes are valid only within this cycle, so they are copied; those above
  // kMaxSysExBytes are skipped because AsRecord does not check.
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event{};
    if (jack_midi_event_get(&event, in, i) == 0 && event.size <= kMaxSysExBytes)
      me->received_.Push(AsRecord(event.buffer, event.size));
  }
  return 0;
}

JackNoteLoop::JackNoteLoop(const std::string& name, unsigned periodFrames) : name_(name) {
  const std::string period = std::to_string(periodFrames);
  // Half the period, rounded down: 256 frames give 128, and 255 give 127.
  const std::string length = std::to_string(periodFrames / 2);
  // It complains when the server ends first, as the tests' servers do.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = testsupport::StartChild("jack_midiseq", {"jack_midiseq", name, period, "0", "60", length},
                                 nullptr, null, null);
  if (null >= 0) ::close(null);
}

JackNoteLoop::~JackNoteLoop() {
  // A pid of -1 must not reach kill, which would then signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string JackNoteLoop::WaitForPort() const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    // JackPortsOf gives -1 when its probe cannot open, which counts as not ready yet.
    if (JackPortsOf(name_) > 0) return name_ + ":out";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

}  // namespace plugin::test
