#pragma once
// Zero-latency partitioned convolution: the first H taps are summed directly per sample, the
// remaining taps in partitions of P through transforms of N = 2P points, whose results are
// queued in a tail ring and added as their frames come up.

#include <complex>
#include <vector>

#include <unsupported/Eigen/FFT>

namespace neural {

class LinearFFTState {
 public:
  // Built on the loader thread; primes the transform tables so the audio thread never
  // builds them. `kernel` is h in file order.
  LinearFFTState(const std::vector<float>& kernel, int channels);

  // audio thread. Returns the tail due at the current frame for `channel`, and queues the
  // frame's input sample; call EndFrame once all channels had their frame.
  float TakeTail(int channel) noexcept;
  void PushInput(int channel, float sample) noexcept;
  void EndFrame() noexcept { sampleCounter_++; }

  int PartitionSize() const { return partitionSize_; }
  int HeadLength() const { return headLength_; }
  int PartitionCount() const { return partitionCount_; }

 private:
  struct ChannelState {
    std::vector<float> inputBlock;
    std::vector<std::vector<std::complex<float>>> spectrumRing;
    std::vector<float> tailRing;
    int fill = 0;
    int ringIndex = 0;
  };
  void RunBlock(ChannelState& state) noexcept;

  Eigen::FFT<float> fft_;
  int partitionSize_ = 0;   // P
  int transformSize_ = 0;   // N = 2P
  int headLength_ = 0;      // H
  int partitionCount_ = 0;  // M
  int tailLength_ = 0;      // R = 4P
  long sampleCounter_ = 0;
  std::vector<std::vector<std::complex<float>>> kernelSpectra_;
  std::vector<ChannelState> channels_;
  std::vector<std::complex<float>> accumulator_;
  std::vector<float> timeScratch_;
};

}  // namespace neural
