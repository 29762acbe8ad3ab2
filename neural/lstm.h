#pragma once
// "LSTM": stacked long short-term memory cells run one sample at a time, then a linear head.

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "neural/dsp.h"
#include "neural/dsp_flags.h"
#include "neural/model_limits.h"
#include "neural/registry.h"

namespace neural::lstm {

// One cell. Internally the hidden units are padded to a whole number of SIMD packets and the
// gate rows are reordered into groups of units whose gates one pass over the hidden state
// computes together (see lstm.cpp); the sigmoid rows are pre-scaled by 1/2 so that every gate is
// one tanh: sigmoid(x) = (tanh(x / 2) + 1) / 2.
class LSTMCell {
 public:
  // Reads, in order: the 4H x (I + H) gate weights row by row, 4H biases, H initial hidden
  // values and H initial cell values.
  LSTMCell(int inputSize, int hiddenSize, WeightIterator& weights);

  // audio thread. Steps the cell on frames columns of x (I values each, column stride
  // xStride), writing each frame's hidden state to column t of `hidden` (stride hiddenStride,
  // at least padded_hidden_size() values); the last one also becomes the cell's hidden state.
  template <bool UseFastTanh>
  void Steps(const float* x, long xStride, float* hidden, long hiddenStride, int frames) noexcept;
  // Steps on x (I values), choosing the tanh by the process-wide switch.
  void process_(const Eigen::VectorXf& x) noexcept;

  Eigen::VectorXf get_hidden_state() const { return hidden_.head(hiddenSize_); }
  Eigen::VectorXf get_cell_state() const { return cell_.head(hiddenSize_); }
  int input_size() const { return inputSize_; }
  int hidden_size() const { return hiddenSize_; }
  int padded_hidden_size() const { return paddedHidden_; }
  long gate_rows() const { return 4L * paddedHidden_; }

  static int64_t NumWeightsFor(int inputSize, int hiddenSize);

 private:
  int inputSize_;
  int hiddenSize_;
  int paddedHidden_;
  Eigen::MatrixXf weight_;      // gate rows x (I + H), column-major
  Eigen::VectorXf bias_;        // gate rows
  Eigen::VectorXf hidden_;      // paddedHidden_
  Eigen::VectorXf cell_;        // paddedHidden_
  Eigen::VectorXf stepHidden_;  // paddedHidden_: process_'s new hidden state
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
  void ProcessChunk(double** input, double** output, int offset, int numFrames) noexcept;

  // Row-major: each output's weights are contiguous for one dot product.
  Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> headWeight_;
  Eigen::VectorXf headBias_;
  std::vector<LSTMCell> layers_;
  // Working space of one chunk of frames: the model input (input_size x chunk) and two
  // hidden-state blocks that consecutive layers alternate between.
  Eigen::MatrixXf input_;
  Eigen::MatrixXf hidden_[2];
};

struct LSTMConfig : ModelConfig {
  int num_layers = 1;
  int input_size = 1;
  int hidden_size = 1;
  int in_channels = 1;
  int out_channels = 1;
  std::unique_ptr<DSP> create(std::vector<float> weights, double expectedSampleRate) override;
  int64_t KeptWeightCount(int64_t provided) const override;
};

LSTMConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
int64_t NumWeightsFor(int numLayers, int inputSize, int hiddenSize, int outChannels);

}  // namespace neural::lstm
