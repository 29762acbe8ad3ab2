#pragma once
// "WaveNet": one or more layer arrays of residual dilated-convolution layers, optionally fed a
// condition signal computed by a nested model, optionally ending in a small convolutional head,
// scaled by a head scale (the last weight).

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "neural/dsp.h"
#include "neural/dsp_flags.h"
#include "neural/wavenet_layer_array.h"
#include "neural/wavenet_params.h"

namespace neural::wavenet {

class WaveNet : public DSP {
 public:
  // Throws when the arrays, head or condition model do not fit together, or when the weight
  // count differs from what the configuration needs.
  WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params,
          float head_scale, bool with_head, std::optional<HeadParams> head_params,
          std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
          double expected_sample_rate);
  ~WaveNet() override;

  void process(double** input, double** output, int numFrames) override;
  int GetPrewarmSamples() override { return prewarmSamples_; }
  void SetPrewarmOnReset(bool prewarmOnReset) override;
  void SetMaxBufferSize(int maxBufferSize) override;

  float GetHeadScale() const { return head_scale_; }
  // The constructor's checks of these parts and a list of `weightCount` weights, made before
  // anything is built.
  static void CheckParams(int in_channels, const std::vector<LayerArrayParams>& layer_array_params,
                          bool with_head, const std::optional<HeadParams>& head_params,
                          const DSP* condition_dsp, int64_t weightCount);
  // Floats the weight list of such a model holds, head scale included.
  static int64_t NumWeightsFor(const std::vector<LayerArrayParams>& layer_array_params,
                               const std::optional<HeadParams>& head_params);

 protected:
  // audio thread
  virtual void _process_condition(int numFrames) noexcept;
  virtual void _set_condition_array(double** input, int numFrames) noexcept;
  virtual int _get_condition_dim() const { return NumInputChannels(); }

 private:
  void ProcessBlock(double** input, double** output, int numFrames) noexcept;

  Eigen::MatrixXf input_;      // input channels x max frames
  Eigen::MatrixXf condition_;  // condition width x max frames
  std::unique_ptr<DSP> condition_dsp_;
  std::vector<std::vector<double>> conditionInput_, conditionOutput_;
  std::vector<double*> conditionInputPointers_, conditionOutputPointers_;
  std::vector<detail::LayerArray> layer_arrays_;
  float head_scale_;
  std::optional<detail::Head> head_;
  Eigen::MatrixXf head_input_;  // head in_channels x max frames
  int prewarmSamples_ = 0;
};

}  // namespace neural::wavenet
