/*
 * Keeps one flag per thread; each scope saves the earlier value and restores it, so scopes can
 * nest.
 */
#include "app/audio/AudioThread.h"

namespace plugin {
namespace {
thread_local bool tInAudioCallback = false;
}

bool IsAudioThread() noexcept {
  return tInAudioCallback;
}

AudioThreadScope::AudioThreadScope() noexcept : previous_(tInAudioCallback) {
  tInAudioCallback = true;
}
AudioThreadScope::~AudioThreadScope() {
  tInAudioCallback = previous_;
}

}  // namespace plugin
