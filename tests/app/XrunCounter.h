#pragma once
// An adapter that counts the periods whose callback was told of an underflow or an overflow.

#include <atomic>

#include "tests/app/ForwardingAdapter.h"

namespace plugin::test {

class XrunCounter final : public ForwardingAdapter {
 public:
  using ForwardingAdapter::ForwardingAdapter;
  AudioErrorCode openStream(const AudioStreamParameters* out, const AudioStreamParameters* in,
                            unsigned rate, unsigned* frames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    callback_ = callback;
    userData_ = userData;
    return inner_.openStream(out, in, rate, frames, &XrunCounter::Counted, this, options);
  }
  std::atomic<long> underflows{0};
  std::atomic<long> overflows{0};

 private:
  static int Counted(void* out, void* in, unsigned frames, double time, unsigned status,
                     void* self) {
    auto* me = static_cast<XrunCounter*>(self);
    if (status & kAudioOutputUnderflow) me->underflows.fetch_add(1);
    if (status & kAudioInputOverflow) me->overflows.fetch_add(1);
    return me->callback_(out, in, frames, time, status, me->userData_);
  }
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
};

}  // namespace plugin::test
