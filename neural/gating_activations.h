#pragma once
// Two-branch activations of the WaveNet layer: the input's first C rows are activated, its
// second C rows steer them, and the C-row result may overwrite the first half of the input.
// Built on the loader thread; apply runs on the audio thread without allocating.

#include <Eigen/Core>

#include "neural/activations.h"
#include "neural/dsp_flags.h"

namespace neural::gating_activations {

// output = activation(top) * gate(bottom).
class GatingActivation {
 public:
  // Throws "GatingActivation: number of input channels must be positive" when channels < 1.
  GatingActivation(activations::Activation::Ptr inputActivation,
                   activations::Activation::Ptr gatingActivation, int channels);
  // audio thread. input is 2C x n, output C x n; output may be the first C rows of input.
  void apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
             Eigen::Ref<Eigen::MatrixXf> output) noexcept;

 private:
  activations::Activation::Ptr inputActivation_;
  activations::Activation::Ptr gatingActivation_;
  int channels_;
  Eigen::MatrixXf activated_;  // C x chunk
  Eigen::MatrixXf gate_;       // C x chunk
};

// output = alpha * activation(x) + (1 - alpha) * x, with x the top half and alpha the blend
// activation of the bottom half.
class BlendingActivation {
 public:
  // Throws "BlendingActivation: number of input channels must be positive" when channels < 1.
  BlendingActivation(activations::Activation::Ptr activation,
                     activations::Activation::Ptr blendActivation, int channels);
  // audio thread. As GatingActivation::apply.
  void apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
             Eigen::Ref<Eigen::MatrixXf> output) noexcept;

 private:
  activations::Activation::Ptr activation_;
  activations::Activation::Ptr blendActivation_;
  int channels_;
  Eigen::MatrixXf activated_;  // C x chunk
  Eigen::MatrixXf alpha_;      // C x chunk
};

}  // namespace neural::gating_activations
