#pragma once
// Keeps a JACK server that dies mid-stream from aborting the process.
//
// The audio library answers JACK's shutdown callback by starting a thread that closes the
// stream, and then writes a line to std::cerr, still on JACK's client thread. Closing stops
// that client thread with an asynchronous pthread_cancel. When the cancellation lands inside
// the C++ output code, its unwinding meets a frame with no handler entry for the interrupted
// instruction and the runtime calls std::terminate ("terminate called without an active
// exception"), which AddressSanitizer's slower output made frequent.
//
// JACK's clients reach jack_on_shutdown through the dynamic linker, so this program defines
// it in front of libjack's: every shutdown callback is registered behind a trampoline that
// first makes the calling thread's cancellation deferred. JACK ends that thread after the
// callback, so a deferred cancellation only acts at the next cancellation point, where
// unwinding is well-formed.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace plugin {

// Main thread, before the first JACK client opens: finds libjack's own jack_on_shutdown.
// False when it cannot be found (callbacks are then not registered at all).
bool GuardJackShutdownCallbacks();

// The shutdown callbacks one thread registered, as the audio library does when it opens a
// stream.
struct JackShutdownRegistrations {
  std::vector<std::pair<std::size_t, std::uint64_t>> slots;  // slot, registration number
};

// Registrations the calling thread makes from now on are added to `into`; nullptr stops that.
void NoteJackShutdownRegistrations(JackShutdownRegistrations* into);

// The noted callbacks are no longer forwarded. An owner that stops or closes its stream
// itself calls this first: on a shutdown the audio library closes the stream from a thread
// of its own, and two closes of one client at once crash inside libjack.
void SilenceJackShutdownCallbacks(const JackShutdownRegistrations& noted);

}  // namespace plugin
