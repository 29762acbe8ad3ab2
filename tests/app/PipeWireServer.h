#pragma once
// A PipeWire graph of the test's (or the benchmark's) own, with its PulseAudio server and session
// manager, in a folder of its own (runtime, home and a session bus of its own; no service of the
// system's is touched), started by the constructor and stopped by the destructor. It carries the
// same loop rig as PulseServer: "amp_out" ("AmpOut") of four channels and "guitar_in" ("GuitarIn")
// remapped from its monitor. The graph drops auxiliary channels and fills a stereo stream into rear
// and low-frequency ones, so this rig's input channel is a top one, which it leaves alone.

#include <sys/types.h>

#include <string>
#include <vector>

namespace plugin::test {

class PipeWireServer {
 public:
  PipeWireServer();
  ~PipeWireServer();
  PipeWireServer(const PipeWireServer&) = delete;
  PipeWireServer& operator=(const PipeWireServer&) = delete;

  // True once its PulseAudio server answered and the rig was made.
  bool IsUp() const { return up_; }
  // Points this process's PulseAudio clients and the rig's helpers at this server.
  void Use() const;
  // What its programs printed, for failure messages.
  std::string Log() const;
  // Ends the graph at once, as a crash would; its PulseAudio server goes with it.
  void Kill();
  // pactl's output for these arguments on its PulseAudio server; empty when it failed.
  std::string Pactl(const std::vector<std::string>& args) const;

 private:
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args);

  std::string folder_;
  std::string address_;
  std::vector<std::string> env_;
  std::vector<pid_t> children_;
  pid_t graph_ = -1;
  bool up_ = false;
};

}  // namespace plugin::test
