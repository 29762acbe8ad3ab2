#pragma once
// A PulseAudio server of one test's own: a private folder for its socket and state, a null sink
// as the output and a remap of its monitor as the input (one clock for both). Clients reach it
// through Address() (PULSE_SERVER); it can be killed, as a crash would, and started again on the
// same socket.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/TestFolder.h"

namespace plugin::test {

class PulseTestServer {
 public:
  PulseTestServer();
  // Kills a server still running.
  ~PulseTestServer();
  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  // Starts the server and waits until it answers (at most 30 s); false when it did not.
  bool Start();
  // SIGKILL, and reaps it.
  void Kill();

  std::string Address() const { return "unix:" + (dir_.path() / "run/pulse/native").string(); }
  // What the server printed, for failure messages.
  std::string Log() const;
  // The server's playback streams now; -1 when it does not answer.
  int PlaybackStreams() const;

 private:
  bool Answers() const;

  testsupport::TempFolder dir_;
  pid_t pid_ = -1;
};

}  // namespace plugin::test
