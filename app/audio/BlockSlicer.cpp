/*
 * Turns device buffers of any length into 64-frame calls of the processor. Prepare sizes the
 * storage and picks a mode; Process then either points the processor straight into the device
 * buffer or copies through the FIFOs, where one fifoPos_ serves both the input written and the
 * output read. Prepare allocates, so it must come before the callbacks, which only reuse what it
 * sized.
 */
#include "app/audio/BlockSlicer.h"

#include <algorithm>
#include <cstring>

namespace plugin {

void BlockSlicer::Prepare(unsigned nInputs, unsigned nOutputs, unsigned deviceFrames) {
  nInputs_ = nInputs;
  nOutputs_ = nOutputs;
  // 512 frames leave no remainder and run in place; 480 leave 32 and take the FIFO. A size
  // reported as 0 takes it too.
  useFifo_ = deviceFrames == 0 || deviceFrames % kBlockFrames != 0;
  fifoPos_ = 0;
  inFifo_.assign(static_cast<std::size_t>(nInputs) * kBlockFrames, 0.0);
  outFifo_.assign(static_cast<std::size_t>(nOutputs) * kBlockFrames, 0.0);
  silence_.assign(kBlockFrames, 0.0);
  inPtrs_.assign(nInputs, nullptr);
  outPtrs_.assign(nOutputs, nullptr);
}

void BlockSlicer::Process(double* input, double* output, unsigned nFrames,
                          BlockProcessor& processor) noexcept {
  if (nFrames == 0) return;
  if (!useFifo_ && nFrames % kBlockFrames != 0) {
    // Once through the FIFO, always through it: a latency that changed back and forth
    // would drop or repeat frames each time.
    useFifo_ = true;
    fifoPos_ = 0;
    // In-place blocks without an output buffer render into outFifo_, so it may hold old samples;
    // zeroed, the gap is silent.
    std::fill(outFifo_.begin(), outFifo_.end(), 0.0);
  }
  if (useFifo_)
    ProcessThroughFifo(input, output, nFrames, processor);
  else
    ProcessInPlace(input, output, nFrames, processor);
}

void BlockSlicer::ProcessInPlace(double* input, double* output, unsigned nFrames,
                                 BlockProcessor& processor) noexcept {
  for (unsigned start = 0; start < nFrames; start += kBlockFrames) {
    // Channels lie nFrames apart: with 128 frames, the second block of channel 1 starts at sample
    // 192.
    for (unsigned c = 0; c < nInputs_; ++c)
      inPtrs_[c] = input ? input + static_cast<std::size_t>(c) * nFrames + start : silence_.data();
    for (unsigned c = 0; c < nOutputs_; ++c)
      outPtrs_[c] = output ? output + static_cast<std::size_t>(c) * nFrames + start
                           : outFifo_.data() + static_cast<std::size_t>(c) * kBlockFrames;
    processor.ProcessSlice(nInputs_ ? inPtrs_.data() : nullptr,
                           nOutputs_ ? outPtrs_.data() : nullptr, static_cast<int>(kBlockFrames));
  }
}

void BlockSlicer::ProcessThroughFifo(const double* input, double* output, unsigned nFrames,
                                     BlockProcessor& processor) noexcept {
  unsigned done = 0;
  while (done < nFrames) {
    // Stops where the FIFO block or the device buffer ends, whichever is first: from fifoPos_ 40,
    // a buffer of 100 frames goes in chunks of 24, 64 and 12.
    const unsigned chunk = std::min(kBlockFrames - fifoPos_, nFrames - done);
    const std::size_t bytes = static_cast<std::size_t>(chunk) * sizeof(double);
    for (unsigned c = 0; c < nInputs_; ++c) {
      double* to = inFifo_.data() + static_cast<std::size_t>(c) * kBlockFrames + fifoPos_;
      if (input)
        std::memcpy(to, input + static_cast<std::size_t>(c) * nFrames + done, bytes);
      else
        std::memset(to, 0, bytes);
    }
    // The output FIFO still holds the previous block's results for these positions.
    if (output) {
      for (unsigned c = 0; c < nOutputs_; ++c)
        std::memcpy(output + static_cast<std::size_t>(c) * nFrames + done,
                    outFifo_.data() + static_cast<std::size_t>(c) * kBlockFrames + fifoPos_, bytes);
    }
    fifoPos_ += chunk;
    done += chunk;
    if (fifoPos_ == kBlockFrames) {
      // Runs only at a full block, since it overwrites outFifo_ with the results the next 64
      // frames will play.
      RunBlock(processor);
      fifoPos_ = 0;
    }
  }
}

void BlockSlicer::RunBlock(BlockProcessor& processor) noexcept {
  for (unsigned c = 0; c < nInputs_; ++c)
    inPtrs_[c] = inFifo_.data() + static_cast<std::size_t>(c) * kBlockFrames;
  for (unsigned c = 0; c < nOutputs_; ++c)
    outPtrs_[c] = outFifo_.data() + static_cast<std::size_t>(c) * kBlockFrames;
  processor.ProcessSlice(nInputs_ ? inPtrs_.data() : nullptr, nOutputs_ ? outPtrs_.data() : nullptr,
                         static_cast<int>(kBlockFrames));
}

}  // namespace plugin
