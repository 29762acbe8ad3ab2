#pragma once
// Cuts device buffers (non-interleaved, any length) into 64-frame blocks. A stream whose
// buffers are multiples of 64 frames is processed in place with no added latency. Any other
// size passes through one 64-frame FIFO per channel, which adds exactly 64 frames of
// latency and never reaches outside the device buffer. A stream that opened aligned and
// then delivers an unaligned buffer switches to the FIFO for good (one 64-frame gap).

#include <atomic>
#include <vector>

#include "app/audio/BlockProcessor.h"

namespace plugin {

class BlockSlicer {
 public:
  static constexpr unsigned kBlockFrames = 64;

  // Main thread, while no callback runs: sizes every buffer for the channel counts and
  // picks the mode from the frames per buffer the stream reports.
  void Prepare(unsigned nInputs, unsigned nOutputs, unsigned deviceFrames);

  // audio thread. input holds nInputs channels of nFrames samples (null reads as silence),
  // output nOutputs channels.
  void Process(double* input, double* output, unsigned nFrames, BlockProcessor& processor) noexcept;

  // Frames between a sample entering and leaving: 0 in place, 64 through the FIFO.
  // Any thread.
  unsigned LatencyFrames() const noexcept {
    return useFifo_.load(std::memory_order_relaxed) ? kBlockFrames : 0;
  }
  unsigned Inputs() const noexcept { return nInputs_; }
  unsigned Outputs() const noexcept { return nOutputs_; }

 private:
  void ProcessInPlace(double* input, double* output, unsigned nFrames,
                      BlockProcessor& processor) noexcept;
  void ProcessThroughFifo(const double* input, double* output, unsigned nFrames,
                          BlockProcessor& processor) noexcept;
  void RunBlock(BlockProcessor& processor) noexcept;

  unsigned nInputs_ = 0;
  unsigned nOutputs_ = 0;
  std::atomic<bool> useFifo_{false};  // set by the audio thread, read by the main thread too
  unsigned fifoPos_ = 0;
  std::vector<double> inFifo_;   // nInputs x 64, channel after channel
  std::vector<double> outFifo_;  // nOutputs x 64
  std::vector<double> silence_;  // 64 zeros for a stream without input buffer
  std::vector<double*> inPtrs_;
  std::vector<double*> outPtrs_;
};

}  // namespace plugin
