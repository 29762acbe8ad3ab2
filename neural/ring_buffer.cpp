#include "neural/ring_buffer.h"

namespace neural {

void RingBuffer::Reset(int channels, int maxBufferSize) {
  maxBufferSize_ = maxBufferSize;
  storage_.setZero(channels, maxBufferSize + 2 * maxLookback_);
  writePosition_ = maxLookback_;
}

void RingBuffer::Write(const Eigen::MatrixXf& input, int numFrames) noexcept {
  Write<Eigen::MatrixXf>(input, numFrames);
}

void RingBuffer::Rewind() noexcept {
  if (maxLookback_ > 0) {
    // Source and destination never overlap: the store holds two lookbacks beyond a block.
    storage_.leftCols(maxLookback_) =
        storage_.middleCols(writePosition_ - maxLookback_, maxLookback_);
    writePosition_ = maxLookback_;
  } else {
    writePosition_ = 0;
  }
}

}  // namespace neural
