#pragma once
// "LSTM": stacked long short-term memory cells run one sample at a time, then a linear head.

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "neural/dsp.h"
#include "neural/model_limits.h"
#include "neural/registry.h"

namespace neural::lstm {

// One cell. Internally the four gate blocks (input, forget, cell candidate, output) are each
// padded to a whole number of SIMD packets, and the sigmoid rows are pre-scaled by 1/2 so
// that every gate is one tanh: sigmoid(x) = (tanh(x / 2) + 1) / 2.
class LSTMCell {
 public:
  // Reads, in order: the 4H x (I + H) gate weights row by row, 4H biases, H initial hidden
  // values and H initial cell values.
  LSTMCell(int inputSize, int hiddenSize, WeightIterator& weights);

  // audio thread. Steps the cell on the I values at input().
  template <bool UseFastTanh>
  void Step() noexcept;
  // Steps on x (I values), choosing the tanh by the process-wide switch.
  void process_(const Eigen::VectorXf& x) noexcept;

  float* input() noexcept { return inputAndHidden_.data(); }
  const float* hidden() const noexcept { return inputAndHidden_.data() + inputSize_; }
  Eigen::VectorXf get_hidden_state() const;
  Eigen::VectorXf get_cell_state() const { return cell_.head(hiddenSize_); }
  int input_size() const { return inputSize_; }
  int hidden_size() const { return hiddenSize_; }

  static int64_t NumWeightsFor(int inputSize, int hiddenSize);

 private:
  int inputSize_;
  int hiddenSize_;
  int paddedHidden_;
  Eigen::MatrixXf weight_;          // 4 * paddedHidden_ x (I + H), column-major
  Eigen::VectorXf bias_;            // 4 * paddedHidden_
  Eigen::VectorXf gateScale_;       // per row: 1/2 for sigmoid gates, 1 for the candidate
  Eigen::VectorXf gateOffset_;      // per row: 1/2 for sigmoid gates, 0 for the candidate
  Eigen::VectorXf gates_;           // 4 * paddedHidden_
  Eigen::VectorXf inputAndHidden_;  // I + paddedHidden_: [x, h, padding]
  Eigen::VectorXf cell_;            // paddedHidden_
};

class LSTM : public DSP {
 public:
  // Throws when the weight count does not match, a size is out of range, or inChannels
  // exceeds inputSize (input entries beyond inChannels stay 0).
  LSTM(int inChannels, int outChannels, int numLayers, int inputSize, int hiddenSize,
       const std::vector<float>& weights, double expectedSampleRate);

  void process(double** input, double** output, int numFrames) override;
  // Half a second at the model's own sample rate; 1 frame when it is unknown.
  int GetPrewarmSamples() override;

  const std::vector<LSTMCell>& layers() const { return layers_; }

 private:
  template <bool UseFastTanh>
  void ProcessFrames(double** input, double** output, int numFrames) noexcept;

  // Row-major: each output's weights are contiguous for one dot product.
  Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> headWeight_;
  Eigen::VectorXf headBias_;
  std::vector<LSTMCell> layers_;
  Eigen::VectorXf input_;
  Eigen::VectorXf output_;
};

struct LSTMConfig : ModelConfig {
  int num_layers = 1;
  int input_size = 1;
  int hidden_size = 1;
  int in_channels = 1;
  int out_channels = 1;
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
};

LSTMConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
int64_t NumWeightsFor(int numLayers, int inputSize, int hiddenSize, int outChannels);

}  // namespace neural::lstm
