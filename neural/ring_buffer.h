#pragma once
// Column store of a layer's recent input frames (one row per channel, one column per frame),
// in either storage order: frames one after another (Eigen::MatrixXf) or each channel's frames
// one after another (RowRingBuffer, for signals kept channel by channel).
// Reset on the loader thread; Write/Read/Advance on the audio thread (no allocation).

#include <algorithm>

#include <Eigen/Core>

#include "neural/dsp_flags.h"

namespace neural {

template <class Matrix>
class BasicRingBuffer {
 public:
  // Room for maxBufferSize frames plus twice the lookback, so a rewind never copies a
  // region onto itself, and for at least kBlocksPerRewind full blocks between rewinds: with room
  // for one, a short lookback rewound every block, and those copies were a tenth of a narrow
  // network's time. Only short blocks need that room (beside a long block's work a copy is
  // small), so it stops growing at kMaxSpareFrames. Set the lookback first.
  void Reset(int channels, int maxBufferSize) {
    maxBufferSize_ = maxBufferSize;
    const long spare = std::min((kBlocksPerRewind - 1) * long{maxBufferSize}, kMaxSpareFrames);
    const long room = std::max(2 * maxLookback_, maxLookback_ + spare);
    storage_.setZero(channels, maxBufferSize + room);
    writePosition_ = maxLookback_;
  }
  void SetMaxLookback(long lookback) { maxLookback_ = lookback; }
  long GetMaxLookback() const { return maxLookback_; }

  // audio thread. Copies the first numFrames columns of input to the write position,
  // rewinding first when they would not fit. The write position stays.
  template <class Derived>
  void Write(const Eigen::MatrixBase<Derived>& input, int numFrames) noexcept {
    Slot(numFrames) = input.leftCols(numFrames);
  }
  // audio thread. The numFrames columns at the write position, for a caller that computes the
  // next frames in place; rewinds first when they would not fit. The write position stays.
  auto Slot(int numFrames) noexcept {
    if (NeedsRewind(numFrames)) Rewind();
    return storage_.middleCols(writePosition_, numFrames);
  }
  // audio thread. The same for frames stored one after another (a column stride equal to the
  // channel count) in a store of that order: one straight copy instead of a column-by-column one.
  void WriteContiguous(const float* frames, int numFrames) noexcept {
    static_assert(!Matrix::IsRowMajor);
    if (NeedsRewind(numFrames)) Rewind();
    std::copy_n(frames, storage_.rows() * numFrames,
                storage_.data() + writePosition_ * storage_.rows());
  }
  // numFrames columns starting lookback frames before the write position.
  auto Read(int numFrames, long lookback) const noexcept {
    return storage_.middleCols(writePosition_ - lookback, numFrames);
  }
  void Advance(int numFrames) noexcept { writePosition_ += numFrames; }
  bool NeedsRewind(int numFrames) const noexcept {
    return writePosition_ + numFrames > storage_.cols();
  }
  void Rewind() noexcept {
    if (maxLookback_ > 0) {
      // Source and destination never overlap: the store holds two lookbacks beyond a block.
      storage_.leftCols(maxLookback_) =
          storage_.middleCols(writePosition_ - maxLookback_, maxLookback_);
      writePosition_ = maxLookback_;
    } else {
      writePosition_ = 0;
    }
  }

  long GetWritePosition() const { return writePosition_; }
  int GetMaxBufferSize() const { return maxBufferSize_; }

 private:
  static constexpr long kBlocksPerRewind = 4;
  static constexpr long kMaxSpareFrames = 768;

  Matrix storage_;
  long writePosition_ = 0;
  long maxLookback_ = 0;
  int maxBufferSize_ = 0;
};

using RingBuffer = BasicRingBuffer<Eigen::MatrixXf>;
using RowRingBuffer =
    BasicRingBuffer<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;

}  // namespace neural
