#pragma once
// A PulseAudio server of the test's own (`pulseaudio -n`, no configuration of the system's), on a
// socket in a folder of its own, started by the fixture and stopped with it. PULSE_SERVER points
// this process's clients at it. Its loop rig is one null sink of four channels (front-left,
// front-right, aux0, aux1), "amp_out" ("AmpOut"), and an input "guitar_in" ("GuitarIn"), a remap
// of the sink's aux0 channel as its monitor hears it: a click played into aux0 is the input, the
// program plays into the front channels, and one recording of the sink's monitor holds both on
// the server's clock. Four-channel streams of the helpers below use the sink's channel order.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plugin::test {

class PulseServer {
 public:
  // The loop rig, and each of `extra` as a module to load ("module-null-sink sink_name=...").
  explicit PulseServer(const std::vector<std::string>& extra = {});
  // Ends the server (SIGTERM, SIGKILL when it does not go), reaps it and removes its folder.
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // True once a client could connect.
  bool IsUp() const { return up_; }
  // Points this process's clients and the helpers below at this server again.
  void Use() const;
  // "unix:<socket>", as PULSE_SERVER holds it.
  const std::string& Address() const { return address_; }
  // What the server printed, for failure messages.
  std::string Log() const;
  // Kills the server at once, as a crash would.
  void Kill();
  // Starts the server again on its socket after Kill(); true once a client could connect.
  bool Start();
  // Stops the server's process (SIGSTOP), as a server that hangs: it still accepts connections,
  // and answers nothing until Resume(). The destructor resumes it.
  void Pause();
  void Resume();
  // This server version may abort on an assertion of its own in its shared-memory import when
  // a client leaves whose block reached another client through a monitor. A server that did
  // is started again; true when it was.
  bool RestartIfAborted();
  // The server's playback streams now; -1 when it does not answer.
  int PlaybackStreams() const;
  // pactl's output for these arguments against this server; empty when it failed.
  std::string Pactl(const std::vector<std::string>& args) const;

 private:
  std::string folder_;
  std::string address_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  bool up_ = false;
  bool paused_ = false;
};

// pactl's output for these arguments against the server at that address; empty when it failed.
std::string PactlAt(const std::string& address, const std::vector<std::string>& args);

// From pactl's short listings: the index of the sink of that name in `list short sinks` (-1 when
// it is not listed), and the sinks that the playback streams of `list short sink-inputs` play
// into, by index.
long SinkIndexIn(const std::string& shortSinks, const std::string& sink);
std::vector<long> PlayingSinksIn(const std::string& shortSinkInputs);
// The CPU time this process has taken, in seconds.
double ProcessCpuSeconds();

// The rig's two modules for a sink of these four channels (a PulseAudio channel map, the program
// playing into the first two) and an input remapped from the third, named `input` there.
std::vector<std::string> RigModules(const std::string& channels, const std::string& input);
// The helpers below open four-channel streams in this order from now on.
void UseRigChannels(const std::string& channels);

// Plays `cycle` (frames of one channel) over and over into one of a sink's channels (0-based, of
// `channels`), from a thread of its own, until destroyed.
class PulsePlayer {
 public:
  PulsePlayer(const std::string& sink, unsigned channels, unsigned channel,
              const std::vector<float>& cycle);
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;
  bool IsOpen() const { return stream_ != nullptr; }

 private:
  void* stream_ = nullptr;  // pa_simple
  std::vector<float> block_;
  struct Thread;
  Thread* thread_ = nullptr;
};

// A click (a few samples at full scale) every `interval`, at 48000 Hz.
std::vector<float> ClickCycle(std::chrono::milliseconds interval);
// One cycle of a sine of that amplitude at 48000 Hz; `hz` divides 48000.
std::vector<float> ToneCycle(unsigned hz, float amplitude);

// Records a source (all its channels, 32-bit float, 48000 Hz) for a while from a thread of its
// own; Samples() once Done().
class PulseRecording {
 public:
  PulseRecording(const std::string& source, unsigned channels, std::chrono::seconds length);
  ~PulseRecording();
  PulseRecording(const PulseRecording&) = delete;
  PulseRecording& operator=(const PulseRecording&) = delete;
  bool IsOpen() const { return stream_ != nullptr; }
  bool Done() const;
  // Waits for the end of the recording (length plus a generous margin); the frames, interleaved.
  const std::vector<float>& Wait();

 private:
  void* stream_ = nullptr;  // pa_simple
  std::vector<float> samples_;
  struct Thread;
  Thread* thread_ = nullptr;
};

// The lags (in frames) from each click on channel `from` to the first sound after it on channel
// `to` within `within` frames, in a recording of `channels` interleaved channels.
std::vector<std::size_t> ClickLags(const std::vector<float>& samples, unsigned channels,
                                   unsigned from, unsigned to, std::size_t within);

}  // namespace plugin::test
