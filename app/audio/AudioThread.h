#pragma once
// Marks the threads that are inside the host's audio callback, so code shared with the main
// thread can tell it must not call into libraries that lock or wait.

namespace plugin {

// Any thread.
bool IsAudioThread() noexcept;

// audio thread: marks the current thread for the scope's lifetime.
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept;
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool previous_;
};

}  // namespace plugin
