#pragma once
// Delays each input channel by a fixed number of samples (latency compensation of the
// pass-through path). Resizing is for the main thread or a stopped stream; ProcessBlock runs
// on the audio thread and allocates nothing.

#include "framework/UtilHeapBuf.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace plugin {

template <class T>
class NChanDelayLine {
 public:
  NChanDelayLine(int nInChans, int nOutChans)
      : mNInChans(std::max(nInChans, 0)), mNOutChans(std::max(nOutChans, 0)) {}

  // Sets the delay length, resets the write position and clears the buffer.
  void SetDelayTime(int delaySamples) {
    delaySamples = std::max(delaySamples, 0);
    if (mNInChans > 0 && delaySamples > INT_MAX / mNInChans) delaySamples = 0;
    mBuffer.Resize(mNInChans * delaySamples);
    mDelaySamples = mBuffer.GetSize() == mNInChans * delaySamples ? delaySamples : 0;
    mWriteAddress = 0;
    ClearBuffer();
  }

  void ClearBuffer() {
    if (mBuffer.GetSize() > 0)
      std::memset(static_cast<void*>(mBuffer.Get()), 0,
                  sizeof(T) * static_cast<size_t>(mBuffer.GetSize()));
  }

  int GetDelayTime() const { return mDelaySamples; }

  // audio thread. Output channels beyond the input count are not touched; inputs and
  // outputs may be the same buffers.
  void ProcessBlock(T** inputs, T** outputs, int nFrames) noexcept {
    if (mDelaySamples < 1) return;
    const int nChans = std::min(mNInChans, mNOutChans);
    T* buffer = mBuffer.Get();
    for (int s = 0; s < nFrames; ++s) {
      for (int c = 0; c < nChans; ++c) {
        T& slot = buffer[c * mDelaySamples + mWriteAddress];
        const T in = inputs[c][s];
        outputs[c][s] = slot;
        slot = in;
      }
      if (++mWriteAddress >= mDelaySamples) mWriteAddress = 0;
    }
  }

 private:
  UtilTypedBuf<T> mBuffer;
  int mNInChans;
  int mNOutChans;
  int mWriteAddress = 0;
  int mDelaySamples = 0;
};

}  // namespace plugin
