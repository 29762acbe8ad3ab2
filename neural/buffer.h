#pragma once
// Base of models that read their input through a per-channel float history long enough for
// the receptive field (Linear, ConvNet).

#include <vector>

#include "neural/dsp.h"

namespace neural {

class Buffer : public DSP {
 public:
  Buffer(int inChannels, int outChannels, int receptiveField, double expectedSampleRate);

  // Loader thread: sizes the histories for blocks of maxBufferSize and clears them.
  void SetMaxBufferSize(int maxBufferSize) override;

 protected:
  // audio thread. Copies the block into the histories, rewinding when it would not fit.
  virtual void _update_buffers_(double** input, int numFrames);
  virtual void _rewind_buffers_();
  void _set_receptive_field(int receptiveField);
  void _set_receptive_field(int receptiveField, int inputBufferSize);
  void _reset_input_buffer() { inputOffset_ = receptiveField_; }
  void _advance_input_buffer_(int numFrames) { inputOffset_ += numFrames; }

  int receptiveField_ = 0;
  // Index in every history of the block's first frame; frame t of the block is at
  // inputOffset_ + t, and receptiveField_ - 1 earlier frames are always readable.
  long inputOffset_ = 0;
  std::vector<std::vector<float>> inputHistories_;
};

}  // namespace neural
