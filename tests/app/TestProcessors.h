#pragma once
// Block processors for the stream tests. They keep what they saw in fixed arrays sized up
// front, so they stay free of allocations on the audio thread.

#include <array>
#include <atomic>
#include <cstring>

#include "app/audio/AudioThread.h"
#include "app/audio/BlockProcessor.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace plugin::test {

// Copies input channel c to output channel c (zero for outputs without an input).
class CopyProcessor : public BlockProcessor {
 public:
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    blocks.fetch_add(1, std::memory_order_relaxed);
    if (nFrames != 64) wrongSizes.fetch_add(1, std::memory_order_relaxed);
    if (!IsAudioThread()) outsideAudioThread.fetch_add(1, std::memory_order_relaxed);
#if defined(__SSE__)
    lastCsr.store(_mm_getcsr(), std::memory_order_relaxed);
#endif
    for (int c = 0; c < nOutputs; ++c) {
      if (c < nInputs && inputs)
        std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<unsigned>(nFrames));
      else
        std::memset(outputs[c], 0, sizeof(double) * static_cast<unsigned>(nFrames));
    }
  }
  int nInputs = 1;
  int nOutputs = 2;
  std::atomic<long> blocks{0};
  std::atomic<long> wrongSizes{0};
  std::atomic<long> outsideAudioThread{0};
  std::atomic<unsigned> lastCsr{0};
};

// Records the first input channel of the first blocks it sees and writes 1.0 to every
// output, so input and output gains are both visible.
class RecordingProcessor : public BlockProcessor {
 public:
  static constexpr int kMaxFrames = 64 * 64;
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    for (int i = 0; i < nFrames; ++i) {
      if (inputs && framesSeen < kMaxFrames)
        seen[static_cast<std::size_t>(framesSeen)] = inputs[0][i];
      ++framesSeen;
    }
    for (int c = 0; c < nOutputs; ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = 1.0;
  }
  int nOutputs = 2;
  int framesSeen = 0;
  std::array<double, kMaxFrames> seen{};
};

}  // namespace plugin::test
