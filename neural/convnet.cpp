/*
 * Runs audio through a chain of two-tap dilated convolutions, each with an optional normalisation
 * and an activation, then through a matrix and bias that form the outputs. Loading checks the
 * sizes before the base class is built, then reads one weight iterator through the blocks in order
 * and the head last. While playing, a block with its own history finds its input already written
 * there by the stage before, so filling InputSlot, Process and the Advance inside it must follow
 * in that order for each piece. Depthwise blocks read the previous stage's matrix instead.
 * SetMaxBufferSize has to run before any audio does.
 */
#include "neural/convnet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "neural/convnet_kernel.h"

namespace neural::convnet {

BatchNorm::BatchNorm(int dim, WeightIterator& weights) {
  Eigen::VectorXf mean(dim), variance(dim), weight(dim), bias(dim);
  for (int i = 0; i < dim; i++) mean(i) = *(weights++);
  for (int i = 0; i < dim; i++) variance(i) = *(weights++);
  for (int i = 0; i < dim; i++) weight(i) = *(weights++);
  for (int i = 0; i < dim; i++) bias(i) = *(weights++);
  const float epsilon = *(weights++);
  scale_.resize(dim);
  offset_.resize(dim);
  for (int i = 0; i < dim; i++) {
    // A negative variance or a zero divisor would scale by NaN or infinity, and the model
    // would play nothing else.
    if (!(variance(i) >= 0.0f && epsilon >= 0.0f && variance(i) + epsilon > 0.0f))
      throw std::runtime_error(
          "ConvNet batch norm needs variances and an epsilon of at least 0, not both 0.");
    // Folds weight * (x - mean) / sqrt(variance + epsilon) + bias into scale * x + offset. With
    // mean 1, variance 3, epsilon 1, weight 4 and bias 5, scale is 4 / 2 = 2 and offset is 5 - 2 *
    // 1 = 3.
    scale_(i) = weight(i) / std::sqrt(variance(i) + epsilon);
    offset_(i) = bias(i) - scale_(i) * mean(i);
    // A tiny divisor under a large weight can overflow, and a NaN or infinite weight, mean or bias
    // also shows up here.
    if (!std::isfinite(scale_(i)) || !std::isfinite(offset_(i)))
      throw std::runtime_error("ConvNet batch norm scales beyond the float range.");
  }
}

// Works in place on columns iStart up to but not including iEnd; x needs one row per entry of
// scale_.
void BatchNorm::process_(Eigen::Ref<Eigen::MatrixXf> x, long iStart, long iEnd) const noexcept {
  auto columns = x.middleCols(iStart, iEnd - iStart);
  columns = (columns.array().colwise() * scale_.array()).colwise() + offset_.array();
}

void ConvNetBlock::set_weights_(int inChannels, int outChannels, int dilation, bool batchnorm,
                                const activations::ActivationConfig& activation, int groups,
                                WeightIterator& weights) {
  hasBatchnorm_ = batchnorm;
  // The convolution carries a bias only without normalisation, whose offset otherwise takes that
  // role. The flag also decides how many values are read, so a wrong one would shift every later
  // read from the iterator.
  conv_.set_size_and_weights_(inChannels, outChannels, 2, dilation, !batchnorm, groups, weights);
  if (batchnorm) batchnorm_ = BatchNorm(outChannels, weights);
  activation_ = activations::Activation::get_activation(activation);
  if (!activation_) throw std::runtime_error("ConvNet activation is not available.");
  // There are no matrix taps to fold into here, so FinishDepthwise applies the normalisation and
  // the activation as separate steps.
  if (conv_.is_depthwise()) return;
  // normalise(W x + b) = scale (W x + b) + offset = (scale W) x + (scale b + offset).
  for (int k = 0; k < 2; k++) taps_[k] = conv_.get_tap(k);
  // Convolve passes bias_ unconditionally, so it needs outChannels entries even when the
  // convolution has none. After normalisation is folded into the zeros, just the offset is left.
  bias_ = conv_.get_bias().size() > 0 ? conv_.get_bias() : Eigen::VectorXf::Zero(outChannels);
  if (batchnorm) {
    // Multiplying by the diagonal from the left scales rows, and each row of a tap belongs to one
    // output channel.
    for (auto& tap : taps_) tap = batchnorm_.scale().asDiagonal() * tap;
    bias_ = batchnorm_.scale().cwiseProduct(bias_) + batchnorm_.offset();
  }
  // These two activations can run inside the product. For other types fusedActivation_ stays kNone
  // and Convolve calls activation_ afterwards.
  if (dynamic_cast<const activations::ActivationTanh*>(activation_.get()))
    fusedActivation_ = block_product::Activation::kTanh;
  else if (dynamic_cast<const activations::ActivationFastTanh*>(activation_.get()))
    fusedActivation_ = block_product::Activation::kFastTanh;
}

void ConvNetBlock::SetMaxBufferSize(int maxBufferSize) {
  if (conv_.is_depthwise()) {
    conv_.SetMaxBufferSize(maxBufferSize);
  } else {
    // Two taps reach back (2 - 1) * dilation frames, hence this lookback. conv_ gets no buffer
    // size on this path, because Convolve uses its sizes and never its Process.
    history_.SetMaxLookback(conv_.get_dilation());
    history_.Reset(conv_.get_in_channels(), maxBufferSize);
  }
  if (conv_.is_depthwise()) output_.setZero(conv_.get_out_channels(), maxBufferSize);
}

void ConvNetBlock::Convolve(float* out, int numFrames) noexcept {
  // Tap 0 reads the frame one dilation back, tap 1 the current one.
  const auto earlier = history_.Read(numFrames, conv_.get_dilation());
  const auto current = history_.Read(numFrames, 0);
  const block_product::Term terms[2] = {
      {taps_[0].data(), taps_[0].cols(), earlier.data(), earlier.outerStride()},
      {taps_[1].data(), taps_[1].cols(), current.data(), current.outerStride()}};
  const long rows = conv_.get_out_channels();
  // A false return means nothing was written, so the general product below still computes the
  // whole block. One stride serves both inputs, as both are read from history_.
  if (fusedActivation_ == block_product::Activation::kTanh &&
      ConvolveTanh(out, rows, numFrames, taps_[0].data(), taps_[1].data(), taps_[0].cols(),
                   earlier.data(), current.data(), current.outerStride(), bias_.data())) {
    history_.Advance(numFrames);
    return;
  }
  // rows is both the column step and the height, so out is filled without gaps, and the activation
  // below can treat it as one run of rows * numFrames values.
  block_product::Accumulate(out, rows, rows, numFrames, terms, 2, bias_.data(), nullptr, 0,
                            {fusedActivation_, nullptr, 0});
  // Advance waits until the product is done, since earlier and current point into the history. The
  // early return above needs its own call, or the next piece would read the wrong frames.
  history_.Advance(numFrames);
  if (fusedActivation_ == block_product::Activation::kNone)
    activation_->apply(out, rows * numFrames);
}

void ConvNetBlock::FinishDepthwise(float* out, int numFrames) noexcept {
  output_.leftCols(numFrames) = conv_.GetOutput(numFrames);
  if (hasBatchnorm_) batchnorm_.process_(output_, 0, numFrames);
  // Columns are stored one after another, so the first rows * numFrames values are exactly the
  // frames in use; the rest of output_ is left alone.
  activation_->apply(output_.data(), output_.rows() * numFrames);
  std::copy_n(output_.data(), output_.rows() * numFrames, out);
}

_Head::_Head(int inChannels, int outChannels, WeightIterator& weights) {
  weight_.resize(outChannels, inChannels);
  // The list runs along each output row while the matrix is stored by columns, so values are
  // placed one by one rather than copied as a block.
  for (int o = 0; o < outChannels; o++)
    for (int i = 0; i < inChannels; i++) weight_(o, i) = *(weights++);
  bias_.resize(outChannels);
  for (int o = 0; o < outChannels; o++) bias_(o) = *(weights++);
}

int64_t NumWeightsFor(int inChannels, int outChannels, int channels, size_t blockCount,
                      bool batchnorm, int groups) {
  int64_t total = int64_t{outChannels} * channels + outChannels;
  for (size_t b = 0; b < blockCount; b++) {
    const int blockIn = b == 0 ? inChannels : channels;
    total += Conv1D::NumWeightsFor(blockIn, channels, 2, false, groups);
    // Mirrors what set_weights_ reads: four values per channel and one epsilon, or a plain bias.
    // With 1 input, 1 output, 4 channels, 2 normalised blocks and 1 group, the head takes 5 and
    // the blocks 8 + 17 and 32 + 17, 79 in all.
    total += batchnorm ? 4 * int64_t{channels} + 1 : channels;
  }
  return total;
}

namespace {

// Everything the configuration decides is checked before the base class reserves history
// for the largest dilation; returns that dilation.
int CheckedReceptiveField(int inChannels, int outChannels, int channels,
                          const std::vector<int>& dilations, bool batchnorm, int groups,
                          int64_t weightCount) {
  if (dilations.empty()) throw std::runtime_error("ConvNet needs at least one dilation.");
  if (dilations.size() > static_cast<size_t>(kMaxLayers))
    throw std::runtime_error("ConvNet has more than " + std::to_string(kMaxLayers) + " blocks.");
  for (const int dilation : dilations)
    if (dilation < 1 || dilation > kMaxDilation)
      throw std::runtime_error("ConvNet dilations must be between 1 and " +
                               std::to_string(kMaxDilation) + ".");
  if (channels < 1 || channels > kMaxChannels || inChannels > kMaxChannels ||
      outChannels > kMaxChannels)
    throw std::runtime_error("ConvNet channel counts must be between 1 and " +
                             std::to_string(kMaxChannels) + ".");
  const int receptiveField = *std::max_element(dilations.begin(), dilations.end());
  // The base keeps 32 receptive fields per input channel; each convolution two dilations of
  // its input channels.
  int64_t history = int64_t{32} * receptiveField * inChannels;
  // With 1 input, 4 channels and dilations 1 and 2, the base part is 32 * 2 * 1 = 64 and the
  // blocks add 2 * 1 * 1 and 2 * 2 * 4, giving 82.
  for (size_t b = 0; b < dilations.size(); b++)
    history += int64_t{2} * dilations[b] * (b == 0 ? inChannels : channels);
  CheckHistorySize("ConvNet", history);
  // This covers the later blocks too: they map channels to channels, and channels is already
  // tested here as the output count.
  CheckGroups(inChannels, channels, groups);
  const int64_t expected =
      NumWeightsFor(inChannels, outChannels, channels, dilations.size(), batchnorm, groups);
  // A surplus gets its own message, which leaves only equal or smaller counts for
  // CheckWeightCount.
  if (weightCount > expected)
    throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
  CheckWeightCount("ConvNet", expected, weightCount);
  return receptiveField;
}

}  // namespace

ConvNet::ConvNet(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                 bool batchnorm, const activations::ActivationConfig& activation,
                 const std::vector<float>& weights, double expectedSampleRate, int groups)
    : Buffer(inChannels, outChannels,
             CheckedReceptiveField(inChannels, outChannels, channels, dilations, batchnorm, groups,
                                   static_cast<int64_t>(weights.size())),
             expectedSampleRate) {
  // Blocks and head share this iterator by reference, so the order of construction is the order of
  // the weight list.
  WeightIterator it = weights.begin();
  blocks_.resize(dilations.size());
  for (size_t b = 0; b < dilations.size(); b++)
    blocks_[b].set_weights_(b == 0 ? inChannels : channels, channels, dilations[b], batchnorm,
                            activation, groups, it);
  head_ = _Head(channels, outChannels, it);
  // Each block looks back one dilation, so the chain sees one frame plus their sum: dilations 1,
  // 2, 4 and 8 give 16.
  prewarmSamples_ = 1;
  for (const int dilation : dilations) prewarmSamples_ += dilation;
}

void ConvNet::SetMaxBufferSize(int maxBufferSize) {
  Buffer::SetMaxBufferSize(maxBufferSize);
  // The stored size is used because the argument may be negative: DSP::SetMaxBufferSize keeps that
  // as 0, and a matrix cannot have a negative column count.
  const int frames = GetMaxBufferSize();
  for (auto& block : blocks_) block.SetMaxBufferSize(frames);
  blockOutputs_.resize(blocks_.size());
  for (size_t b = 0; b < blocks_.size(); b++)
    blockOutputs_[b].setZero(blocks_[b].get_out_channels(), frames);
  blockInput_.setZero(NumInputChannels(), frames);
  headOutput_.setZero(NumOutputChannels(), frames);
}

void ConvNet::process(double** input, double** output, int numFrames) {
  // ProcessBlock can take no more frames than the max buffer size, as its matrices have only that
  // many columns.
  ProcessInPieces(input, output, numFrames,
                  [this](double** in, double** out, int n) { ProcessBlock(in, out, n); });
}

void ConvNet::ProcessBlock(double** input, double** output, int numFrames) noexcept {
  _update_buffers_(input, numFrames);
  for (int c = 0; c < NumInputChannels(); c++)
    blockInput_.row(c).head(numFrames) = Eigen::Map<const Eigen::RowVectorXf>(
        inputHistories_[static_cast<size_t>(c)].data() + inputOffset_, numFrames);
  // Each block writes straight into the history of the next one where it reads one.
  const float* in = blockInput_.data();
  long inRows = blockInput_.rows();
  // No earlier block fills the first slot, so the input is copied into it here. A depthwise first
  // block reads blockInput_ through `in` instead.
  if (blocks_[0].ReadsHistory()) blocks_[0].InputSlot(numFrames) = blockInput_.leftCols(numFrames);
  for (size_t b = 0; b < blocks_.size(); b++) {
    float* out = blockOutputs_[b].data();
    if (b + 1 < blocks_.size() && blocks_[b + 1].ReadsHistory())
      out = blocks_[b + 1].InputSlot(numFrames).data();
    // The map relies on packed columns of inRows floats, which is how each block writes its
    // output. A block that reads its history ignores the map.
    blocks_[b].Process(Eigen::Map<const Eigen::MatrixXf>(in, inRows, numFrames), out, numFrames);
    in = out;
    inRows = blocks_[b].get_out_channels();
  }
  const Eigen::Map<const Eigen::MatrixXf> last(in, inRows, numFrames);
  auto headOut = headOutput_.leftCols(numFrames);
  head_.process_(last, headOut);
  for (int o = 0; o < NumOutputChannels(); o++)
    for (int t = 0; t < numFrames; t++) output[o][t] = static_cast<double>(headOutput_(o, t));
  _advance_input_buffer_(numFrames);
}

ConvNetConfig parse_config_json(const nlohmann::json& config) {
  RequireObject(config, "ConvNet");
  ConvNetConfig parsed;
  parsed.channels = ReadBoundedInt(config, "channels", "ConvNet", 1, kMaxChannels);
  if (!config.contains("dilations"))
    throw std::runtime_error("ConvNet config is missing \"dilations\".");
  // Only emptiness is tested at this point; the range and number of dilations are checked in
  // CheckedReceptiveField.
  parsed.dilations = ReadInts(config.at("dilations"), "ConvNet");
  if (parsed.dilations.empty()) throw std::runtime_error("ConvNet needs at least one dilation.");
  parsed.batchnorm = ReadRequiredBool(config, "batchnorm", "ConvNet");
  if (!config.contains("activation"))
    throw std::runtime_error("ConvNet config is missing \"activation\".");
  parsed.activation = activations::ActivationConfig::from_json(config.at("activation"));
  parsed.groups = ReadBoundedInt(config, "groups", "ConvNet", 1, kMaxChannels, 1);
  parsed.in_channels = ReadBoundedInt(config, "in_channels", "ConvNet", 1, kMaxChannels, 1);
  parsed.out_channels = ReadBoundedInt(config, "out_channels", "ConvNet", 1, kMaxChannels, 1);
  return parsed;
}

// The constructor copies the values into the blocks and the head, so weights may go away once it
// returns.
std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, double expectedSampleRate) {
  return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm,
                                   activation, weights, expectedSampleRate, groups);
}

// Runs the constructor's checks without building the model, so a bad configuration or count throws
// here. A count that passes is kept whole.
int64_t ConvNetConfig::KeptWeightCount(int64_t provided) const {
  CheckedReceptiveField(in_channels, out_channels, channels, dilations, batchnorm, groups,
                        provided);
  return provided;
}

// The sample rate is ignored here; create receives one when the model is built.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
  return std::make_unique<ConvNetConfig>(parse_config_json(config));
}

namespace {
// The helper is built during static initialisation, so this object file has to be linked in for
// that to happen.
const ConfigParserHelper _register_ConvNet("ConvNet", create_config);
}

}  // namespace neural::convnet
