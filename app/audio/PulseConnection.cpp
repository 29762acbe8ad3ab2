/*
 * Connects to a sound server over libpulse and reads its devices as one snapshot. The connecting
 * thread starts the loop's thread, then takes the loop's lock and polls until the state or the
 * replies it needs are there. Replies arrive in callbacks on the loop's thread, which fill a
 * listing on the waiting thread's stack, so that thread cancels whatever still runs before it
 * returns. The same lock guards the context and the listing on both sides.
 */
#include "app/audio/PulseConnection.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace plugin {
namespace {

using namespace std::chrono_literals;

// What the three listing calls gather, on the loop's thread.
struct Listing {
  PulseDevices devices;
  // One for each call ReadDevices issues; each counts down once when its answer is complete, so 0
  // means the snapshot is whole.
  int pending = 3;
};

PulseDevice ToDevice(const char* name, const char* description, const pa_channel_map& channels,
                     const pa_sample_spec& spec) {
  PulseDevice device;
  device.name = name ? name : "";
  // A missing or empty description falls back to the name, so the device still has something to
  // show.
  device.description = description && *description ? description : device.name;
  device.channels = channels;
  device.sampleRate = spec.rate;
  return device;
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (info) {
    listing->devices.defaultSink = info->default_sink_name ? info->default_sink_name : "";
    listing->devices.defaultSource = info->default_source_name ? info->default_source_name : "";
    listing->devices.oneClock =
        info->server_name && std::strstr(info->server_name, "PipeWire") != nullptr;
  }
  // This callback runs once per request, with null info on failure, so it counts down either way.
  --listing->pending;
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  // The list callbacks run once per device and once more with eol set: positive at the end,
  // negative on an error. Both count down, so a failed list ends the wait too.
  if (eol) {
    --listing->pending;
    return;
  }
  if (info)
    listing->devices.sinks.push_back(
        ToDevice(info->name, info->description, info->channel_map, info->sample_spec));
}

// A sink's monitor is what the sink plays, not an input a guitar plugs into.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (eol) {
    --listing->pending;
    return;
  }
  if (info && info->monitor_of_sink == PA_INVALID_INDEX)
    listing->devices.sources.push_back(
        ToDevice(info->name, info->description, info->channel_map, info->sample_spec));
}

}  // namespace

std::unique_ptr<PulseConnection> PulseConnection::Open(const char* clientName,
                                                       std::chrono::milliseconds wait,
                                                       const char* server,
                                                       const std::atomic<bool>* stop) {
  std::unique_ptr<PulseConnection> made(new PulseConnection());
  made->loop_ = pa_threaded_mainloop_new();
  if (!made->loop_) return nullptr;
  made->context_ = pa_context_new(pa_threaded_mainloop_get_api(made->loop_), clientName);
  if (!made->context_) return nullptr;
  // The callback keeps a raw pointer; it stays good because the object is on the heap and only its
  // unique_ptr moves to the caller.
  pa_context_set_state_callback(made->context_, &PulseConnection::OnState, made.get());
  if (pa_context_connect(made->context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return nullptr;
  if (pa_threaded_mainloop_start(made->loop_) < 0) return nullptr;
  // Declared after `made`, so an early return unlocks before the destructor stops the loop;
  // stopping joins the loop's thread and must not be done with the lock held.
  PulseLoopLock lock(made->loop_);
  const bool ready = made->WaitLocked(
      [&] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(made->context_)) || made->IsReady() ||
               (stop && stop->load());
      },
      wait);
  // The wait also ends on a failed context or on `stop`, so its result alone does not mean
  // connected.
  if (!ready || !made->IsReady()) return nullptr;
  return made;
}

PulseConnection::~PulseConnection() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  // The loop's thread has ended: nothing calls back any more.
  if (context_) {
    // Disconnecting changes the state, which would otherwise reach OnState and report a loss the
    // owner caused.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseConnection::OnState(pa_context* context, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) me->wasReady_ = true;
  if (!PA_CONTEXT_IS_GOOD(state) && me->wasReady_) {
    // Cleared first, so a failed state followed by a terminated one reports a single loss; a
    // connection that never became ready reports none.
    me->wasReady_ = false;
    if (me->onLost_) me->onLost_(me->onLostUser_);
  }
}

bool PulseConnection::WaitLocked(const std::function<bool()>& done,
                                 std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    // Checked after `done`, so a wait of 0 still tests the condition once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The loop needs the lock to run its callbacks; a millisecond's turn costs the waiting thread
    // nothing it would notice, and a server that hangs cannot hold it longer than `wait`.
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(1ms);
    pa_threaded_mainloop_lock(loop_);
  }
  return true;
}

std::optional<PulseDevices> PulseConnection::ReadDevices(std::chrono::milliseconds wait,
                                                         const std::atomic<bool>* stop) {
  Listing listing;
  PulseLoopLock lock(loop_);
  if (!IsReady()) return std::nullopt;
  pa_operation* operations[] = {
      pa_context_get_server_info(context_, &OnServerInfo, &listing),
      pa_context_get_sink_info_list(context_, &OnSink, &listing),
      pa_context_get_source_info_list(context_, &OnSource, &listing),
  };
  bool issued = true;
  // A null operation was never sent and its callback would never count down, so waiting would only
  // use up the time.
  for (pa_operation* operation : operations) issued = issued && operation;
  const bool answered =
      issued && WaitLocked(
                    [&] { return listing.pending == 0 || !IsReady() || (stop && stop->load()); },
                    wait);
  // A call still running must not write into `listing` once it is gone.
  for (pa_operation* operation : operations) {
    if (!operation) continue;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  // The wait also ends on a lost connection or `stop`; a count above 0 then marks a partial
  // listing, which is dropped.
  if (!answered || listing.pending != 0) return std::nullopt;
  return std::move(listing.devices);
}

std::string PulseServerShownName() {
  // A variable set to an empty string counts as unset. With only XDG_RUNTIME_DIR=/run/user/1000
  // the result is /run/user/1000/pulse/native.
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return server;
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime)
    return std::string(runtime) + "/native";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string(runtime) + "/pulse/native";
  return "the user's PulseAudio server";
}

}  // namespace plugin
