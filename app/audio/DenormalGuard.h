#pragma once
// Sets flush-to-zero and denormals-are-zero for the current thread while in scope, and puts
// the previous mode back afterwards (a test thread that pumps a stream keeps its own mode).

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace plugin {

class DenormalGuard {
 public:
  // audio thread
  DenormalGuard() noexcept {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
  }
  ~DenormalGuard() {
#if defined(__SSE__)
    _mm_setcsr(saved_);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;

 private:
  unsigned saved_ = 0;
};

}  // namespace plugin
