#pragma once
// Feature-wise modulation: a 1x1 convolution of the condition gives, per frame, a scale (and
// with shift an offset) for each of the D rows of a signal.
// Built, weighted and sized on the loader thread; Process on the audio thread.

#include <Eigen/Core>

#include "neural/conv1x1.h"
#include "neural/dsp_flags.h"
#include "neural/model_limits.h"

namespace neural {

class FiLM {
 public:
  // Throws when the condition size or the 1x1's output width is not a multiple of groups.
  FiLM(int conditionSize, int dim, bool shift, int groups);

  // The 1x1's weights: D scale rows, then D shift rows when shifting, then the bias.
  void set_weights_(WeightIterator& weights);
  void SetMaxBufferSize(int maxBufferSize);

  // audio thread. GetOutput(f) = signal * scale (+ shift), element by element.
  void Process(const Eigen::Ref<const Eigen::MatrixXf>& signal,
               const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  // audio thread. The same, written back over the signal.
  void Process_(Eigen::Ref<Eigen::MatrixXf> signal,
                const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
  auto GetOutput(int numFrames) { return output_.leftCols(numFrames); }

 private:
  Conv1x1 conv_;
  Eigen::MatrixXf output_;
  int dim_;
  bool shift_;
};

}  // namespace neural
