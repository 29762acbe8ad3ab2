#include "app/JackShutdownGuard.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace {

using JackOnShutdown = void (*)(jack_client_t*, JackShutdownCallback, void*);

struct Registration {
  JackShutdownCallback callback = nullptr;
  void* arg = nullptr;
  std::uint64_t number = 0;
  bool silenced = false;
};

// The audio library registers one callback per open stream, with an argument that lives as
// long as its audio object; a slot is reused for the same pair, else the oldest is taken.
constexpr std::size_t kSlots = 32;
std::array<Registration, kSlots> gRegistrations;
std::size_t gNextSlot = 0;
std::uint64_t gRegistered = 0;
std::mutex gRegistrationsMutex;
thread_local plugin::JackShutdownRegistrations* tNoting = nullptr;

JackOnShutdown RealJackOnShutdown() {
  static const auto real = reinterpret_cast<JackOnShutdown>(dlsym(RTLD_NEXT, "jack_on_shutdown"));
  return real;
}

void ForwardShutdown(void* slot) {
  Registration registration;
  {
    std::lock_guard<std::mutex> lock(gRegistrationsMutex);
    registration = gRegistrations[reinterpret_cast<std::uintptr_t>(slot) % kSlots];
  }
  if (registration.callback && !registration.silenced) registration.callback(registration.arg);
}

// No object with a destructor here: an asynchronous cancellation that lands before the first
// call still unwinds through this frame.
void DeferCancellationThenForward(void* slot) {
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  ForwardShutdown(slot);
}

}  // namespace

extern "C" void jack_on_shutdown(jack_client_t* client, JackShutdownCallback callback, void* arg) {
  const JackOnShutdown real = RealJackOnShutdown();
  if (!real) return;
  if (!callback) {
    real(client, callback, arg);
    return;
  }
  std::size_t slot = kSlots;
  {
    std::lock_guard<std::mutex> lock(gRegistrationsMutex);
    for (std::size_t i = 0; i < kSlots && slot == kSlots; ++i)
      if (gRegistrations[i].callback == callback && gRegistrations[i].arg == arg) slot = i;
    if (slot == kSlots) slot = gNextSlot++ % kSlots;
    gRegistrations[slot] = {callback, arg, ++gRegistered, false};
    if (tNoting) tNoting->slots.emplace_back(slot, gRegistered);
  }
  real(client, DeferCancellationThenForward, reinterpret_cast<void*>(slot));
}

namespace plugin {

bool GuardJackShutdownCallbacks() {
  return RealJackOnShutdown() != nullptr;
}

void NoteJackShutdownRegistrations(JackShutdownRegistrations* into) {
  tNoting = into;
}

void SilenceJackShutdownCallbacks(const JackShutdownRegistrations& noted) {
  std::lock_guard<std::mutex> lock(gRegistrationsMutex);
  // A slot registered anew since belongs to another stream.
  for (const auto& [slot, number] : noted.slots)
    if (gRegistrations[slot].number == number) gRegistrations[slot].silenced = true;
}

}  // namespace plugin
