#pragma once
// A connection to a PulseAudio server (or PipeWire's PulseAudio server) with libpulse's main loop
// on a thread of its own, and the server's devices as it lists them. Shared by the PulseAudio
// adapter's files (PulseAudioAdapter, PulseConnection), the only ones that include libpulse.
//
// Threads: Open, the destructor and ReadDevices run on the thread that owns the connection (the
// main thread for a stream's, the lister's own thread for app/audio/PulseLister.h's). Everything else
// that touches the context or its streams runs either on the loop's thread (its callbacks) or on
// the owning thread holding the loop's lock (PulseLoopLock).

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plugin {

// A sink (output) or source (input) as the server lists it.
struct PulseDevice {
  std::string name;         // the server's own, unique among sinks (or sources)
  std::string description;  // what the server shows, shared by identical interfaces
  pa_channel_map channels{};
  unsigned sampleRate = 0;
};

struct PulseDevices {
  std::vector<PulseDevice> sinks;    // in the server's order
  std::vector<PulseDevice> sources;  // without the monitors of sinks
  std::string defaultSink;
  std::string defaultSource;
  // PipeWire's PulseAudio server: its graph runs every device on one clock.
  bool oneClock = false;
};

class PulseConnection {
 public:
  // A connection to `server` (null: the one the environment names, PULSE_SERVER, else the
  // user's), never starting one; null when none answers within `wait` or `stop` is set meanwhile.
  static std::unique_ptr<PulseConnection> Open(const char* clientName,
                                               std::chrono::milliseconds wait,
                                               const char* server = nullptr,
                                               const std::atomic<bool>* stop = nullptr);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_context* Context() const { return context_; }
  // With the lock held: the connection still stands.
  bool IsReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

  // Told once, on the loop's thread, when the server ends a connection that stood; may be set
  // only while nothing runs on the loop's thread that could call it (under the lock).
  void SetOnLost(void (*onLost)(void* user), void* user) {
    onLost_ = onLost;
    onLostUser_ = user;
  }

  // With the lock held, on the owning thread: lets the loop run until `done` holds or the time is
  // up; whether `done` held. `done` is checked with the lock held.
  bool WaitLocked(const std::function<bool()>& done, std::chrono::milliseconds wait);

  // The server's devices, or nothing when it did not answer within `wait` or `stop` was set.
  std::optional<PulseDevices> ReadDevices(std::chrono::milliseconds wait,
                                          const std::atomic<bool>* stop = nullptr);

 private:
  PulseConnection() = default;
  static void OnState(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool wasReady_ = false;  // loop thread
  void (*onLost_)(void*) = nullptr;
  void* onLostUser_ = nullptr;
};

// The loop's lock for a scope, on the owning thread.
class PulseLoopLock {
 public:
  explicit PulseLoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~PulseLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The server the environment names, for messages: PULSE_SERVER, else the user's own socket.
std::string PulseServerShownName();

}  // namespace plugin
