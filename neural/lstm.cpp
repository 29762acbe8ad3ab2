#include "neural/lstm.h"

#include <stdexcept>
#include <string>

#include "neural/activations.h"
#include "neural/vector_math.h"

namespace neural::lstm {
namespace {

using vector_math::kLanes;
using vector_math::Packet;

// The gate matrix-vector product runs on the widest packet: its row count, four padded gate
// blocks, is always a multiple of 4 x kLanes.
using vector_math::kWideLanes;
using vector_math::WidePacket;
static_assert(4 * vector_math::kLanes % kWideLanes == 0);
#if defined(EIGEN_VECTORIZE_AVX512)
constexpr int kMaxAccumulators = 24;  // of the 32 vector registers
#else
constexpr int kMaxAccumulators = 12;  // of the 16
#endif

int PaddedToLanes(int n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}

// out[0 .. NP packets) = bias + weight * x. Sets > 1 splits the columns among as many
// accumulator sets, so that the chains of dependent multiply-adds are shorter than the row
// count alone would allow.
template <int NP, int Sets>
inline void MatVecRows(const float* weight, long stride, const float* x, long columns,
                       const float* bias, float* out) noexcept {
  using namespace Eigen::internal;
  WidePacket acc[Sets][NP];
  for (int p = 0; p < NP; p++) acc[0][p] = pload<WidePacket>(bias + p * kWideLanes);
  for (int set = 1; set < Sets; set++)
    for (int p = 0; p < NP; p++) acc[set][p] = pset1<WidePacket>(0.0f);
  long j = 0;
  for (; j + Sets <= columns; j += Sets) {
    for (int set = 0; set < Sets; set++) {
      const WidePacket xj = pset1<WidePacket>(x[j + set]);
      const float* column = weight + (j + set) * stride;
      for (int p = 0; p < NP; p++)
        acc[set][p] = pmadd(pload<WidePacket>(column + p * kWideLanes), xj, acc[set][p]);
    }
  }
  for (; j < columns; j++) {
    const WidePacket xj = pset1<WidePacket>(x[j]);
    const float* column = weight + j * stride;
    for (int p = 0; p < NP; p++)
      acc[0][p] = pmadd(pload<WidePacket>(column + p * kWideLanes), xj, acc[0][p]);
  }
  for (int set = 1; set < Sets; set++)
    for (int p = 0; p < NP; p++) acc[0][p] = padd(acc[0][p], acc[set][p]);
  for (int p = 0; p < NP; p++) pstore(out + p * kWideLanes, acc[0][p]);
}

template <int NP>
inline void MatVecTail(int packets, const float* weight, long stride, const float* x, long columns,
                       const float* bias, float* out) noexcept {
  if constexpr (NP > 0) {
    if (packets != NP) {
      MatVecTail<NP - 1>(packets, weight, stride, x, columns, bias, out);
    } else {
      constexpr int kSets = 2 * NP <= kMaxAccumulators ? 2 : 1;
      MatVecRows<NP, kSets>(weight, stride, x, columns, bias, out);
    }
  }
}

inline void MatVec(const Eigen::MatrixXf& weight, const float* x, const float* bias,
                   float* out) noexcept {
  const long rows = weight.rows();
  const long columns = weight.cols();
  long r = 0;
  for (; r + kMaxAccumulators * kWideLanes <= rows; r += kMaxAccumulators * kWideLanes)
    MatVecRows<kMaxAccumulators, 1>(weight.data() + r, rows, x, columns, bias + r, out + r);
  const int rest = static_cast<int>((rows - r) / kWideLanes);
  if (rest > 0)
    MatVecTail<kMaxAccumulators - 1>(rest, weight.data() + r, rows, x, columns, bias + r, out + r);
}

template <bool UseFastTanh, class P>
inline P GateTanh(const P& x) noexcept {
  if constexpr (UseFastTanh)
    return vector_math::FastTanhPacket(x);
  else
    return vector_math::TanhPacket(x);
}

}  // namespace

int64_t LSTMCell::NumWeightsFor(int inputSize, int hiddenSize) {
  const int64_t h = hiddenSize;
  return 4 * h * (inputSize + h) + 4 * h + 2 * h;
}

LSTMCell::LSTMCell(int inputSize, int hiddenSize, WeightIterator& weights)
    : inputSize_(inputSize), hiddenSize_(hiddenSize), paddedHidden_(PaddedToLanes(hiddenSize)) {
  const int rows = 4 * paddedHidden_;
  weight_.setZero(rows, inputSize + hiddenSize);
  bias_.setZero(rows);
  gateScale_.setZero(rows);
  gateOffset_.setZero(rows);
  gates_.setZero(rows);
  inputAndHidden_.setZero(inputSize + paddedHidden_);
  cell_.setZero(paddedHidden_);
  const auto rowOf = [this](int fileRow) {
    return (fileRow / hiddenSize_) * paddedHidden_ + fileRow % hiddenSize_;
  };
  for (int fileRow = 0; fileRow < 4 * hiddenSize; fileRow++)
    for (int column = 0; column < inputSize + hiddenSize; column++)
      weight_(rowOf(fileRow), column) = *(weights++);
  for (int fileRow = 0; fileRow < 4 * hiddenSize; fileRow++) bias_(rowOf(fileRow)) = *(weights++);
  for (int j = 0; j < hiddenSize; j++) inputAndHidden_(inputSize + j) = *(weights++);
  for (int j = 0; j < hiddenSize; j++) cell_(j) = *(weights++);
  for (int gate = 0; gate < 4; gate++) {
    const bool isCandidate = gate == 2;
    const auto rows = Eigen::seqN(gate * paddedHidden_, paddedHidden_);
    gateScale_(rows).setConstant(isCandidate ? 1.0f : 0.5f);
    gateOffset_(rows).setConstant(isCandidate ? 0.0f : 0.5f);
    if (!isCandidate) {
      // Exact: halving only changes the exponent.
      weight_(rows, Eigen::all) *= 0.5f;
      bias_(rows) *= 0.5f;
    }
  }
}

template <bool UseFastTanh>
void LSTMCell::Step() noexcept {
  using namespace Eigen::internal;
  float* gates = gates_.data();
  MatVec(weight_, inputAndHidden_.data(), bias_.data(), gates);
  const long rows = gates_.size();
  for (long r = 0; r < rows; r += kWideLanes) {
    const WidePacket activated = GateTanh<UseFastTanh>(pload<WidePacket>(gates + r));
    pstore(gates + r, pmadd(activated, pload<WidePacket>(gateScale_.data() + r),
                            pload<WidePacket>(gateOffset_.data() + r)));
  }
  const long h = paddedHidden_;
  float* cell = cell_.data();
  float* hidden = inputAndHidden_.data() + inputSize_;
  for (long j = 0; j < h; j += kLanes) {
    const Packet i = pload<Packet>(gates + j);
    const Packet f = pload<Packet>(gates + h + j);
    const Packet g = pload<Packet>(gates + 2 * h + j);
    const Packet o = pload<Packet>(gates + 3 * h + j);
    const Packet c = pmadd(f, pload<Packet>(cell + j), pmul(i, g));
    pstore(cell + j, c);
    pstoreu(hidden + j, pmul(o, GateTanh<UseFastTanh>(c)));
  }
}

void LSTMCell::process_(const Eigen::VectorXf& x) noexcept {
  for (int i = 0; i < inputSize_; i++) inputAndHidden_(i) = x(i);
  if (activations::Activation::using_fast_tanh.load(std::memory_order_relaxed))
    Step<true>();
  else
    Step<false>();
}

Eigen::VectorXf LSTMCell::get_hidden_state() const {
  return inputAndHidden_.segment(inputSize_, hiddenSize_);
}

int64_t NumWeightsFor(int numLayers, int inputSize, int hiddenSize, int outChannels) {
  int64_t total = int64_t{outChannels} * hiddenSize + outChannels;
  for (int layer = 0; layer < numLayers; layer++)
    total += LSTMCell::NumWeightsFor(layer == 0 ? inputSize : hiddenSize, hiddenSize);
  return total;
}

LSTM::LSTM(int inChannels, int outChannels, int numLayers, int inputSize, int hiddenSize,
           const std::vector<float>& weights, double expectedSampleRate)
    : DSP(inChannels, outChannels, expectedSampleRate) {
  if (numLayers < 0 || numLayers > kMaxLayers || inputSize < 1 || inputSize > kMaxChannels ||
      hiddenSize < 1 || hiddenSize > kMaxChannels || outChannels > kMaxChannels)
    throw std::runtime_error("LSTM sizes are out of range.");
  if (inChannels > inputSize)
    throw std::runtime_error("LSTM in_channels (" + std::to_string(inChannels) +
                             ") must not exceed input_size (" + std::to_string(inputSize) + ").");
  CheckWeightCount("LSTM", NumWeightsFor(numLayers, inputSize, hiddenSize, outChannels),
                   weights.size());
  input_.setZero(inputSize);
  output_.setZero(outChannels);
  WeightIterator it = weights.begin();
  layers_.reserve(static_cast<size_t>(numLayers));
  for (int layer = 0; layer < numLayers; layer++)
    layers_.emplace_back(layer == 0 ? inputSize : hiddenSize, hiddenSize, it);
  headWeight_.resize(outChannels, hiddenSize);
  for (int o = 0; o < outChannels; o++)
    for (int j = 0; j < hiddenSize; j++) headWeight_(o, j) = *(it++);
  headBias_.resize(outChannels);
  for (int o = 0; o < outChannels; o++) headBias_(o) = *(it++);
}

template <bool UseFastTanh>
void LSTM::ProcessFrames(double** input, double** output, int numFrames) noexcept {
  const int inChannels = NumInputChannels();
  const int outChannels = NumOutputChannels();
  const int hiddenSize = layers_.empty() ? 0 : layers_[0].hidden_size();
  for (int t = 0; t < numFrames; t++) {
    for (int c = 0; c < inChannels; c++) input_(c) = static_cast<float>(input[c][t]);
    if (layers_.empty()) {
      const int shared = std::min(static_cast<int>(input_.size()), outChannels);
      for (int o = 0; o < outChannels; o++)
        output[o][t] = o < shared ? static_cast<double>(input_(o)) : 0.0;
      continue;
    }
    float* first = layers_[0].input();
    for (Eigen::Index i = 0; i < input_.size(); i++) first[i] = input_(i);
    layers_[0].Step<UseFastTanh>();
    for (size_t layer = 1; layer < layers_.size(); layer++) {
      const float* previous = layers_[layer - 1].hidden();
      float* next = layers_[layer].input();
      for (int j = 0; j < hiddenSize; j++) next[j] = previous[j];
      layers_[layer].Step<UseFastTanh>();
    }
    const float* hidden = layers_.back().hidden();
    for (int o = 0; o < outChannels; o++) {
      const float sum =
          headBias_(o) + vector_math::Dot(headWeight_.row(o).data(), hidden, hiddenSize);
      output[o][t] = static_cast<double>(sum);
    }
  }
}

void LSTM::process(double** input, double** output, int numFrames) {
  // Sample by sample: no buffers to size, so any block length works.
  if (activations::Activation::using_fast_tanh.load(std::memory_order_relaxed))
    ProcessFrames<true>(input, output, numFrames);
  else
    ProcessFrames<false>(input, output, numFrames);
}

int LSTM::GetPrewarmSamples() {
  // A malformed file's absurd rate must not overflow the frame count, and a NaN rate (which
  // compares false both ways) must not reach the cast.
  constexpr double kMaxPrewarmFrames = 1 << 24;
  const double half = GetExpectedSampleRate() * 0.5;
  const int n = !(half > 0)                 ? 0
                : half >= kMaxPrewarmFrames ? static_cast<int>(kMaxPrewarmFrames)
                                            : static_cast<int>(half);
  return n >= 2 ? n : 1;
}

LSTMConfig parse_config_json(const nlohmann::json& config) {
  RequireObject(config, "LSTM");
  LSTMConfig parsed;
  parsed.num_layers = ReadBoundedInt(config, "num_layers", "LSTM", 0, kMaxLayers);
  parsed.input_size = ReadBoundedInt(config, "input_size", "LSTM", 1, kMaxChannels);
  parsed.hidden_size = ReadBoundedInt(config, "hidden_size", "LSTM", 1, kMaxChannels);
  parsed.in_channels = ReadBoundedInt(config, "in_channels", "LSTM", 1, kMaxChannels, 1);
  parsed.out_channels = ReadBoundedInt(config, "out_channels", "LSTM", 1, kMaxChannels, 1);
  return parsed;
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double expectedSampleRate) {
  return std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size,
                                weights, expectedSampleRate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
  return std::make_unique<LSTMConfig>(parse_config_json(config));
}

namespace {
const ConfigParserHelper _register_LSTM("LSTM", create_config);
}

}  // namespace neural::lstm
