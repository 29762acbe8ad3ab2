#pragma once
// What the host's stream feeds: fixed 64-frame blocks. The standalone wrapper's block entry
// is bound to this.

namespace plugin {

class BlockProcessor {
 public:
  virtual ~BlockProcessor() = default;
  // audio thread. One pointer per channel, each to nFrames samples; a list is null when
  // there are no channels of its kind. Must not lock, allocate, wait or throw.
  virtual void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept = 0;
};

}  // namespace plugin
