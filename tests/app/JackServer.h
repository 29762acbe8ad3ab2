#pragma once
// Starts a private JACK server with the dummy driver for one test and stops it again. Tests
// in parallel processes wait for their turn, so only one such server runs at a time;
// JACK_DEFAULT_SERVER points this process's clients at it and
// JACK_NO_START_SERVER keeps them from starting any other.

#include <jack/types.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/StuckTestReport.h"

namespace plugin::test {

class JackServer {
 public:
  // realtime: the server and its clients' process threads run with real-time priority where
  // the system allows it (else as ordinary threads); by default they never do.
  explicit JackServer(unsigned periodFrames, unsigned sampleRate = 48000, bool realtime = false);
  // Ends the server with SIGTERM (SIGKILL if it does not go) and reaps it.
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // True once a client could connect.
  bool IsUp() const { return up_; }
  const std::string& Name() const { return name_; }
  // What the server printed, for failure messages; without the machine-wide turn, the sentence
  // that says so.
  std::string Log() const;
  // Kills the server at once, as a crash would.
  void Kill();
  // Stops and continues the server (SIGSTOP, SIGCONT): a server that hangs.
  void Pause();
  void Resume();

 private:
  void StartServer(const std::vector<std::string>& args);
  void Stop(int signal);

  std::string name_;
  std::string logPath_;
  pid_t pid_ = -1;
  int lockFd_ = -1;
  std::string refusal_;
  bool up_ = false;
  std::optional<testsupport::StuckTestReport> stuck_;
};

// Points this process's JACK clients at a server name nobody runs.
void UseAbsentJackServer();

// Closes a client of the test's own once it has handled every notice the server sent it.
// libjack ends a client's notification thread by an asynchronous cancellation at its close;
// cancelled while it takes in another client's arrival or departure (the stream's client of
// the adapter under test, closed a moment before), it keeps a lock of the library for good,
// and the process's next open or close of a client waits forever. The server answers an
// activation only once the client has handled its notice of it, after all it was sent before;
// an active client is deactivated first, as activating it again asks the server nothing.
void CloseSettled(jack_client_t* client);

// A JACK client of the test's own with one port each way, which the audio library lists as a
// duplex device under the client's name. Connects to the server the environment names.
class JackPortClient {
 public:
  explicit JackPortClient(const std::string& name);
  ~JackPortClient() { Close(); }
  JackPortClient(const JackPortClient&) = delete;
  JackPortClient& operator=(const JackPortClient&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  void Close();

  // Through this client, as a patchbay does: connects or disconnects two ports of any clients,
  // the output first.
  bool Connect(const std::string& output, const std::string& input);
  bool Disconnect(const std::string& output, const std::string& input);
  // The ports connected to that port, sorted; empty when there is no such port.
  std::vector<std::string> ConnectionsOf(const std::string& port) const;

 private:
  void* client_ = nullptr;  // jack_client_t, kept out of this header
};

// The number of ports of the client of that name on the server the environment names; -1
// when the server cannot be reached.
int JackPortsOf(const std::string& client);
// How many ports that port is connected to (-1: no server answers).
int JackConnectionsOf(const std::string& port);

// A port's latency range in frames, for capture or for playback.
struct JackLatency {
  unsigned min = 0;
  unsigned max = 0;
};

// The latency range a port tells, for capture or for playback, read through that client; {0, 0}
// when there is no such port.
JackLatency PortLatency(jack_client_t* client, const std::string& port, bool capture);

// A client of the test's own that notes the clients and ports registering on the server the
// environment names from its start on. One such client disturbs the server less than probes
// opened again and again.
class JackClientWatch {
 public:
  JackClientWatch();
  ~JackClientWatch();
  JackClientWatch(const JackClientWatch&) = delete;
  JackClientWatch& operator=(const JackClientWatch&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  // The names seen so far, in order, once every client opened before the call is seen (the
  // server tells of clients in order: a client opened now is seen after them); nullopt when
  // the server did not tell of that one within ten seconds.
  std::optional<std::vector<std::string>> Seen();
  // The ports registered so far by the client of that name, counted as Seen() counts
  // clients; -1 when the server did not tell of the last one.
  int PortsSeen(const std::string& client);
  // PortLatency through this client.
  JackLatency LatencyOf(const std::string& port, bool capture) const;

 private:
  bool Sync();
  static void OnClient(const char* name, int registered, void* self);
  static void OnPort(unsigned port, int registered, void* self);

  void* client_ = nullptr;  // jack_client_t
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::vector<std::string> ports_;
  bool marked_ = false;
};

}  // namespace plugin::test
