/*
 * Convolves each channel with the kernel taps after the head, which the caller has to apply
 * itself. Pushed samples gather into a block; when it fills, its spectrum is multiplied with those
 * of the kernel partitions and the result is added to a ring of future output that TakeTail
 * drains. The frame counter is shared by all channels, so each needs one take and one push per
 * frame before EndFrame.
 */
#include "neural/linear_fft.h"

#include <algorithm>

namespace neural {

LinearFFTState::LinearFFTState(const std::vector<float>& kernel, int channels) {
  const int receptiveField = static_cast<int>(kernel.size());
  partitionSize_ = receptiveField <= 2048 ? 256 : (receptiveField <= 8192 ? 512 : 1024);
  transformSize_ = 2 * partitionSize_;
  tailLength_ = 4 * partitionSize_;
  headLength_ = std::min(receptiveField, partitionSize_);
  // Rounds up, so the last partition may be short: 600 taps give P = 256, H = 256 and (600 + 255 -
  // 256) / 256 = 2 partitions, taps 256..511 and 512..599.
  partitionCount_ = receptiveField > partitionSize_
                        ? (receptiveField + partitionSize_ - 1 - headLength_) / partitionSize_
                        : 0;
  // Only the non-negative frequencies of these real signals are kept.
  fft_.SetFlag(Eigen::FFT<float>::HalfSpectrum);
  const size_t bins = static_cast<size_t>(transformSize_ / 2 + 1);

  std::vector<float> padded(static_cast<size_t>(transformSize_));
  for (int p = 0; p < partitionCount_; p++) {
    std::fill(padded.begin(), padded.end(), 0.0f);
    const int first = headLength_ + p * partitionSize_;
    const int count = std::min(partitionSize_, receptiveField - first);
    std::copy(kernel.begin() + first, kernel.begin() + first + count, padded.begin());
    std::vector<std::complex<float>> spectrum(bins);
    fft_.fwd(spectrum.data(), padded.data(), transformSize_);
    kernelSpectra_.push_back(std::move(spectrum));
  }
  channels_.resize(static_cast<size_t>(channels));
  for (auto& state : channels_) {
    // Only the first P entries ever receive samples; the zero second half keeps the circular
    // convolution from wrapping.
    state.inputBlock.assign(static_cast<size_t>(transformSize_), 0.0f);
    state.spectrumRing.assign(static_cast<size_t>(partitionCount_),
                              std::vector<std::complex<float>>(bins));
    state.tailRing.assign(static_cast<size_t>(tailLength_), 0.0f);
  }
  accumulator_.assign(bins, {});
  timeScratch_.assign(static_cast<size_t>(transformSize_), 0.0f);
  if (partitionCount_ >= 1) {
    // The transform builds its plans and scratch on first use: do that here.
    fft_.fwd(accumulator_.data(), timeScratch_.data(), transformSize_);
    fft_.inv(timeScratch_.data(), accumulator_.data(), transformSize_);
    std::fill(accumulator_.begin(), accumulator_.end(), std::complex<float>());
    std::fill(timeScratch_.begin(), timeScratch_.end(), 0.0f);
  }
}

// Clears the slot as it reads it, because later blocks add into the same slot once the ring wraps.
// Without partitions it returns 0.
float LinearFFTState::TakeTail(int channel) noexcept {
  auto& slot = channels_[static_cast<size_t>(channel)]
                   .tailRing[static_cast<size_t>(sampleCounter_ % tailLength_)];
  const float tail = slot;
  slot = 0.0f;
  return tail;
}

void LinearFFTState::PushInput(int channel, float sample) noexcept {
  if (partitionCount_ == 0) return;
  auto& state = channels_[static_cast<size_t>(channel)];
  state.inputBlock[static_cast<size_t>(state.fill++)] = sample;
  if (state.fill == partitionSize_) RunBlock(state);
}

void LinearFFTState::RunBlock(ChannelState& state) noexcept {
  // The block holds frames g - P + 1 .. g, g being the current frame.
  const long g = sampleCounter_;
  fft_.fwd(state.spectrumRing[static_cast<size_t>(state.ringIndex)].data(), state.inputBlock.data(),
           transformSize_);
  std::fill(accumulator_.begin(), accumulator_.end(), std::complex<float>());
  const size_t bins = accumulator_.size();
  for (int p = 0; p < partitionCount_; p++) {
    // Partition p pairs with the block from p blocks ago. With 3 partitions and ringIndex 0, the
    // slots read are 0, 2, 1; slots not yet filled are zero and add nothing.
    int slot = state.ringIndex - p;
    if (slot < 0) slot += partitionCount_;
    // Plain float arithmetic: std::complex's product checks for NaN and does not vectorise.
    const auto* x =
        reinterpret_cast<const float*>(state.spectrumRing[static_cast<size_t>(slot)].data());
    const auto* h = reinterpret_cast<const float*>(kernelSpectra_[static_cast<size_t>(p)].data());
    auto* acc = reinterpret_cast<float*>(accumulator_.data());
    for (size_t b = 0; b < 2 * bins; b += 2) {
      acc[b] += x[b] * h[b] - x[b + 1] * h[b + 1];
      acc[b + 1] += x[b] * h[b + 1] + x[b + 1] * h[b];
    }
  }
  // The inverse transform already divides by N: no further scaling.
  fft_.inv(timeScratch_.data(), accumulator_.data(), transformSize_);
  // Partitions exist only when H equals P, so this is g + 1: the first block ends at frame 255 for
  // P = 256, and its tail starts at 256, just in time.
  const long start = g + headLength_ - partitionSize_ + 1;
  // P samples with P taps give 2P - 1 results, which fit the 4P ring without overlapping
  // themselves.
  for (int i = 0; i < transformSize_ - 1; i++)
    state.tailRing[static_cast<size_t>((start + i) % tailLength_)] +=
        timeScratch_[static_cast<size_t>(i)];
  std::fill(state.inputBlock.begin(), state.inputBlock.begin() + partitionSize_, 0.0f);
  state.fill = 0;
  state.ringIndex = state.ringIndex + 1 == partitionCount_ ? 0 : state.ringIndex + 1;
}

}  // namespace neural
