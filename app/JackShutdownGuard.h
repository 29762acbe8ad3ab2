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

namespace plugin {

// Main thread, before the first JACK client opens: finds libjack's own jack_on_shutdown.
// False when it cannot be found (callbacks are then not registered at all).
bool GuardJackShutdownCallbacks();

}  // namespace plugin
