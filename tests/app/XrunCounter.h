#pragma once
// An adapter that counts the periods whose callback was told of an underflow or an overflow.

#include <atomic>

#include "tests/app/ForwardingAdapter.h"

namespace plugin::test {

class XrunCounter final : public CallbackWrapper {
 public:
  using CallbackWrapper::CallbackWrapper;
  std::atomic<long> underflows{0};
  std::atomic<long> overflows{0};

 private:
  int Wrap(void* out, void* in, unsigned frames, double time, unsigned status) override {
    if (status & kAudioOutputUnderflow) underflows.fetch_add(1);
    if (status & kAudioInputOverflow) overflows.fetch_add(1);
    return Pass(out, in, frames, time, status);
  }
};

}  // namespace plugin::test
