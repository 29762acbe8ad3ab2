#pragma once
// A PulseAudio server's devices, looked at from a thread of the lister's own on a connection of
// its own. The main thread asks for a look and waits for it only briefly: a server that accepts
// connections but never answers (hung, or stopped by a signal) holds the lister's thread, never
// the window. And a listing never runs on a stream's connection, whose loop thread is the audio
// thread.
//
// Threads: Ask runs on the main thread; the looks on the lister's own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/audio/PulseConnection.h"

namespace plugin {

struct PulseLook {
  bool answered = false;  // the server connected and listed its devices in time
  PulseDevices devices;   // empty when it did not answer
  // The look was made for this Ask (or for one after the ask was made); else it is the last one
  // that ended, kept because the one under way takes longer than the window may wait.
  bool fresh = false;
  // It answered, and no look since has been connecting long enough to say that the server
  // hangs: a stream may be opened on it without the open's own wait holding the window.
  bool answering = false;
  std::chrono::steady_clock::time_point ended;
};

class PulseLister {
 public:
  // A server that answers at all answers a local look in a few milliseconds; the window stays
  // answering within a tenth of a second while one hangs.
  static constexpr auto kQuickWait = std::chrono::milliseconds(80);
  // A look still connecting after this long is a server that hangs, even on a slow machine (a
  // sanitizer's build, a loaded one), where a look may take longer than kQuickWait. Opening a
  // stream waits that long for a look rather than hold the window for the open's own wait. A
  // look on a connection that stands is not judged so: there a slow machine took seconds, and a
  // server that hangs is found at the next look, once its listing's time is up.
  static constexpr auto kHangWait = std::chrono::milliseconds(500);

  // The process's one lister: the look for a server and every adapter's listings share it.
  static PulseLister& Shared();

  PulseLister();
  // Stops a look under way at its next turn (a millisecond) and ends the thread.
  ~PulseLister();
  PulseLister(const PulseLister&) = delete;
  PulseLister& operator=(const PulseLister&) = delete;

  // Main thread. Asks for a look at the server the environment names now. The first look at a
  // server is waited for as long as a server may take to connect and list (the program's start);
  // later ones for `patience` at most, and not at all while a look already under way has run
  // past that. Null when this server was never looked at and did not answer in time.
  std::optional<PulseLook> Ask(std::chrono::milliseconds patience = kQuickWait);


 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string target_;  // the server asked about: PulseServerShownName()
  std::string server_;  // what PULSE_SERVER holds for it (empty: libpulse's own choice)
  unsigned long asked_ = 0;
  unsigned long served_ = 0;  // the last ask the last look ended for
  bool busy_ = false;
  bool connecting_ = false;  // the look under way is still making its connection
  std::chrono::steady_clock::time_point started_;  // of the look under way
  std::optional<PulseLook> look_;                  // the last look at target_ that ended
  std::atomic<bool> stop_{false};
  // The lister's thread: its connection and the server it is to.
  std::unique_ptr<PulseConnection> connection_;
  std::string connectedTo_;
  std::thread thread_;
};

}  // namespace plugin
