/*
 * Keeps a float copy of every input channel in a linear history, so that a model can read frames
 * from before the current block. Each block is written at inputOffset_, which afterwards has to be
 * moved on with _advance_input_buffer_. When a block would run past the end, the frames just
 * before the offset are first moved to the front.
 */
#include "neural/buffer.h"

#include <algorithm>

namespace neural {
namespace {

// Smallest power of two that holds the receptive field and 32 full blocks: 100 and 64 need 2148,
// giving 4096. At least 32 full blocks therefore fit between two rewinds.
size_t HistoryLengthFor(int receptiveField, int maxBufferSize) {
  const size_t minimum =
      static_cast<size_t>(receptiveField) + 32 * static_cast<size_t>(maxBufferSize);
  size_t length = 2;
  while (length < minimum) length *= 2;
  return length;
}

}  // namespace

Buffer::Buffer(int inChannels, int outChannels, int receptiveField, double expectedSampleRate)
    : DSP(inChannels, outChannels, expectedSampleRate) {
  _set_receptive_field(receptiveField);
}

void Buffer::_set_receptive_field(int receptiveField) {
  _set_receptive_field(receptiveField, 32 * receptiveField);
}

void Buffer::_set_receptive_field(int receptiveField, int inputBufferSize) {
  receptiveField_ = receptiveField;
  inputHistories_.resize(static_cast<size_t>(NumInputChannels()));
  for (auto& history : inputHistories_) history.assign(static_cast<size_t>(inputBufferSize), 0.0f);
  _reset_input_buffer();
}

void Buffer::SetMaxBufferSize(int maxBufferSize) {
  DSP::SetMaxBufferSize(maxBufferSize);
  // Grown here rather than on the audio thread; every reset starts from silence.
  const size_t length = std::max(inputHistories_.empty() ? size_t{0} : inputHistories_[0].size(),
                                 HistoryLengthFor(receptiveField_, GetMaxBufferSize()));
  for (auto& history : inputHistories_) history.assign(length, 0.0f);
  _reset_input_buffer();
}

void Buffer::_update_buffers_(double** input, int numFrames) {
  if (inputOffset_ + numFrames > static_cast<long>(inputHistories_[0].size())) _rewind_buffers_();
  for (size_t c = 0; c < inputHistories_.size(); c++) {
    float* destination = inputHistories_[c].data() + inputOffset_;
    for (int t = 0; t < numFrames; t++) destination[t] = static_cast<float>(input[c][t]);
  }
}

// The offset starts at receptiveField_ and only grows between resets, so the source range never
// begins before index 0.
void Buffer::_rewind_buffers_() {
  for (auto& history : inputHistories_)
    std::copy(history.begin() + (inputOffset_ - receptiveField_), history.begin() + inputOffset_,
              history.begin());
  inputOffset_ = receptiveField_;
}

}  // namespace neural
