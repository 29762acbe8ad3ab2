/*
 * Scales, and optionally offsets, each row of a signal by values that a 1x1 convolution derives
 * from a condition, frame by frame. SetMaxBufferSize has to come before any processing, because it
 * sizes the buffer that Process fills and Process_ copies back.
 */
#include "neural/film.h"

namespace neural {

FiLM::FiLM(int conditionSize, int dim, bool shift, int groups)
    : conv_(conditionSize, shift ? 2 * dim : dim, true, groups), dim_(dim), shift_(shift) {}

void FiLM::set_weights_(WeightIterator& weights) {
  conv_.set_weights_(weights);
}

void FiLM::SetMaxBufferSize(int maxBufferSize) {
  conv_.SetMaxBufferSize(maxBufferSize);
  output_.setZero(dim_, maxBufferSize);
}

void FiLM::Process(const Eigen::Ref<const Eigen::MatrixXf>& signal,
                   const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept {
  conv_.process_(condition, numFrames);
  const auto modulation = conv_.GetOutput(numFrames);
  auto out = output_.leftCols(numFrames).array();
  const auto x = signal.leftCols(numFrames).array();
  // With dim_ 4 and shift, the 1x1 gives 8 rows: 0 to 3 multiply, 4 to 7 are added.
  if (shift_)
    out = x * modulation.topRows(dim_).array() + modulation.bottomRows(dim_).array();
  else
    out = x * modulation.array();
}

void FiLM::Process_(Eigen::Ref<Eigen::MatrixXf> signal,
                    const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept {
  Process(signal, condition, numFrames);
  signal.leftCols(numFrames) = output_.leftCols(numFrames);
}

}  // namespace neural
