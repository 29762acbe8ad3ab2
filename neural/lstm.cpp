#include "neural/lstm.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "neural/activations.h"
#include "neural/vector_math.h"

namespace neural::lstm {
namespace {

// Frames of the model input and hidden states kept per chunk; any block length runs in chunks
// of these, so the working space is sized once, at construction.
constexpr int kChunk = 32;

// The hidden part of the gate product runs frame by frame, and each frame waits for the
// previous one's hidden state: a frame takes the product, a gate activation, the cell update
// and the cell's activation, with little of one frame overlapping the next. The hidden units go
// in groups of one narrow packet (8 lanes with AVX, 4 without); a group's rows are in two
// halves, [input, candidate] then [forget, output], and the groups follow each other. With
// AVX-512 a half of a group is one 16-lane packet, so hidden sizes that are multiples of 8 run
// without padding. A panel of groups runs both halves in one pass over the columns: each
// hidden value is broadcast once for all its gate rows (splitting the halves into two passes,
// so that the first half's activation overlapped the second's product, measured slower). Each
// product sums its columns in several accumulator sets, so that its chains of dependent
// multiply-adds stay short. Measured with AVX-512 at hidden size 24, no faster: two groups'
// cells in one 16-lane packet, two accumulator sets, chunks of 64 frames, the head's dot
// products eight frames at a time or inside the frame loop; slower: the input columns and bias
// summed for a whole chunk ahead, the hidden values broadcast from registers (the accumulators
// spilled).
using vector_math::kLanes;
using vector_math::kWideLanes;
using Unit = vector_math::Packet;
using Wide = vector_math::WidePacket;
constexpr int kPacketsPerHalf = 2 * kLanes / kWideLanes;
static_assert(kPacketsPerHalf == 1 || kPacketsPerHalf == 2);
#if defined(EIGEN_VECTORIZE_AVX512)
// 32 vector registers: a panel's accumulators take 24. Panels of one group, each group's
// activations overlapping the next one's product, measured slower.
constexpr int kSets = 4;
constexpr int kMaxPanelGroups = 3;
#else
// 16 vector registers.
constexpr int kSets = 2;
constexpr int kMaxPanelGroups = 1;
#endif

int PaddedToLanes(int n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}

using vector_math::kTanhClamp;
using vector_math::kTanhP;
using vector_math::kTanhQ;

// Per lane of a group's half, [input, candidate] or [forget, output]: P's coefficients and the
// numerator's offset. A sigmoid lane's input is pre-halved and (tanh(x) + 1) / 2 =
// (x P / 2 + Q / 2) / Q: its P is halved (exact, as is the offset) so that every lane divides
// by Q alone; a tanh lane's offset is 0.
struct HalfShape {
  EIGEN_ALIGN_MAX float p[7][2 * kLanes];
  EIGEN_ALIGN_MAX float offset[2 * kLanes];
};
constexpr HalfShape MakeShape(bool secondIsSigmoid) {
  HalfShape shape{};
  for (int lane = 0; lane < 2 * kLanes; lane++) {
    const bool sigmoid = lane < kLanes || secondIsSigmoid;
    for (int k = 0; k < 7; k++) shape.p[k][lane] = sigmoid ? 0.5f * kTanhP[k] : kTanhP[k];
    shape.offset[lane] = sigmoid ? 0.5f : 0.0f;
  }
  return shape;
}
constexpr HalfShape kFirstHalf = MakeShape(false);
constexpr HalfShape kSecondHalf = MakeShape(true);

// Evaluated for latency, as the frame waits on two activations in a row: the polynomials by
// Estrin's scheme (three dependent steps where Horner's takes seven; Horner's fewer operations
// measured slower), and Q's reciprocal estimate where the instruction set has one (see
// Quotient: it does not wait for P, where a division waits for both). c(k) gives P's
// coefficient k; a non-null offset is added to the numerator as offset Q; without one, a
// non-null factor multiplies the result, in the numerator (one step fewer after P).
template <class Pk, class Coefficient>
inline Pk TanhRatio(const Pk& input, const Pk* offset, Coefficient c,
                    const Pk* factor = nullptr) noexcept {
  using namespace Eigen::internal;
  // The clamp applies to the square too (the same bits as squaring the clamped input): one step
  // on the chain to the polynomials instead of two; the numerator's x, clamped with NaN kept, is
  // off that chain.
  const Pk x = pmax(pmin(input, pset1<Pk>(kTanhClamp)), pset1<Pk>(-kTanhClamp));
  const Pk y = pmin(pmul(input, input), pset1<Pk>(kTanhClamp * kTanhClamp));
  const Pk y2 = pmul(y, y);
  const Pk y4 = pmul(y2, y2);
  const Pk p01 = pmadd(y, c(1), c(0));
  const Pk p23 = pmadd(y, c(3), c(2));
  const Pk p45 = pmadd(y, c(5), c(4));
  const Pk p = pmadd(y4, pmadd(y2, c(6), p45), pmadd(y2, p23, p01));
  const Pk q01 = pmadd(y, pset1<Pk>(kTanhQ[1]), pset1<Pk>(kTanhQ[0]));
  const Pk q23 = pmadd(y, pset1<Pk>(kTanhQ[3]), pset1<Pk>(kTanhQ[2]));
  const Pk q = pmadd(y2, q23, q01);
  const Pk numerator =
      offset ? pmadd(x, p, pmul(q, *offset)) : pmul(factor ? pmul(*factor, x) : x, p);
  return vector_math::Quotient(numerator, q);
}

// A gate packet's activation: with the fast-tanh switch, its approximation of tanh, turned
// into a sigmoid on sigmoid lanes; otherwise the rational function with the lane's
// coefficients (from `lane` of the shape's rows).
template <bool UseFastTanh, class Pk>
inline Pk GateActivation(const Pk& input, const HalfShape& shape, int lane) noexcept {
  using namespace Eigen::internal;
  const Pk offset = pload<Pk>(shape.offset + lane);
  if constexpr (UseFastTanh)
    return pmadd(vector_math::FastTanhPacket(input), psub(pset1<Pk>(1.0f), offset), offset);
  else
    return TanhRatio(input, &offset, [&](int k) { return pload<Pk>(shape.p[k] + lane); });
}

// o tanh(c): the hidden values of cells c and output gates o.
template <bool UseFastTanh, class Pk>
inline Pk CellTanh(const Pk& c, const Pk& o) noexcept {
  using namespace Eigen::internal;
  if constexpr (UseFastTanh)
    return pmul(o, vector_math::FastTanhPacket(c));
  else
    return TanhRatio(
        c, static_cast<const Pk*>(nullptr), [](int k) { return pset1<Pk>(kTanhP[k]); }, &o);
}

// The loops over a panel's packets and sets are unrolled in full, and the last columns go to
// sets named at compile time: the accumulators then stay registers (an index known only at run
// time keeps them in memory).
#define UNROLL_PANEL _Pragma("GCC unroll 24")

template <int P>
inline void AddColumns(Wide (&acc)[kSets][P], const float* weight, long stride, const float* x,
                       long columns) noexcept {
  using namespace Eigen::internal;
  const auto add = [&](int set, long j) {
    const Wide xj = pset1<Wide>(x[j]);
    const float* column = weight + j * stride;
    UNROLL_PANEL
    for (int p = 0; p < P; p++)
      acc[set][p] = pmadd(pload<Wide>(column + p * kWideLanes), xj, acc[set][p]);
  };
  long j = 0;
  for (; j + kSets <= columns; j += kSets) {
    UNROLL_PANEL
    for (int set = 0; set < kSets; set++) add(set, j + set);
  }
  UNROLL_PANEL
  for (int set = 0; set < kSets - 1; set++)
    if (j + set < columns) add(set, j + set);
}

// P packets of activated gates: activation(bias + weight x [x, previous]), the weight's first
// `inputs` columns over x, the rest over previous.
template <bool UseFastTanh, int P>
inline void Panel(const float* weight, long stride, long inputs, const float* x, long hiddens,
                  const float* previous, const float* bias, Wide (&out)[P]) noexcept {
  using namespace Eigen::internal;
  Wide acc[kSets][P];
  UNROLL_PANEL
  for (int p = 0; p < P; p++) {
    acc[0][p] = pload<Wide>(bias + p * kWideLanes);
    UNROLL_PANEL
    for (int set = 1; set < kSets; set++) acc[set][p] = pset1<Wide>(0.0f);
  }
  // The input columns first: they do not wait for the previous frame.
  AddColumns<P>(acc, weight, stride, x, inputs);
  AddColumns<P>(acc, weight + inputs * stride, stride, previous, hiddens);
  UNROLL_PANEL
  for (int p = 0; p < P; p++) {
    // Pairwise: four sets' sum takes two steps of latency, not three.
    Wide sum;
    if constexpr (kSets == 4)
      sum = padd(padd(acc[0][p], acc[1][p]), padd(acc[2 % kSets][p], acc[3 % kSets][p]));
    else
      sum = padd(acc[0][p], acc[1][p]);
    const HalfShape& shape = (p / kPacketsPerHalf) % 2 == 0 ? kFirstHalf : kSecondHalf;
    const int lane = p % kPacketsPerHalf * kWideLanes;
    out[p] = GateActivation<UseFastTanh>(sum, shape, lane);
  }
}

// Unit packet u (0 or 1) of a group's half.
inline Unit HalfUnit(const Wide* half, int u) noexcept {
#if defined(EIGEN_VECTORIZE_AVX512)
  static_assert(kPacketsPerHalf == 1);
  return u == 0 ? _mm512_castps512_ps256(half[0])
                : _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(half[0]), 1));
#else
  return half[u];
#endif
}

// One frame of G groups from group `first`: their gates, cells and hidden values. Inlined in
// the frame loop: left to the compiler, the largest panel became a call each frame (stack
// arguments and a vzeroupper), measured 1.5 % slower.
template <bool UseFastTanh, int G>
EIGEN_ALWAYS_INLINE void StepGroups(int first, const float* weight, long stride, long inputs,
                                    const float* x, long hiddens, const float* previous,
                                    const float* bias, float* cell, float* hidden) noexcept {
  using namespace Eigen::internal;
  constexpr int P = 2 * G * kPacketsPerHalf;
  const long row = long{first} * 4 * kLanes;
  Wide gates[P];
  Panel<UseFastTanh, P>(weight + row, stride, inputs, x, hiddens, previous, bias + row, gates);
  UNROLL_PANEL
  for (int g = 0; g < G; g++) {
    const Wide* ic = gates + 2 * g * kPacketsPerHalf;
    const Wide* fo = ic + kPacketsPerHalf;
    float* c = cell + g * kLanes;
    const Unit next =
        pmadd(HalfUnit(ic, 0), HalfUnit(ic, 1), pmul(HalfUnit(fo, 0), pload<Unit>(c)));
    pstore(c, next);
    pstore(hidden + g * kLanes, CellTanh<UseFastTanh>(next, HalfUnit(fo, 1)));
  }
}

// The panel for the `groups` left (at most kMaxPanelGroups).
template <bool UseFastTanh, int G = kMaxPanelGroups>
EIGEN_ALWAYS_INLINE void StepRest(int groups, int first, const float* weight, long stride,
                                  long inputs, const float* x, long hiddens, const float* previous,
                                  const float* bias, float* cell, float* hidden) noexcept {
  if constexpr (G > 1) {
    if (groups < G) {
      StepRest<UseFastTanh, G - 1>(groups, first, weight, stride, inputs, x, hiddens, previous,
                                   bias, cell, hidden);
      return;
    }
  }
  StepGroups<UseFastTanh, G>(first, weight, stride, inputs, x, hiddens, previous, bias, cell,
                             hidden);
}

}  // namespace

int64_t LSTMCell::NumWeightsFor(int inputSize, int hiddenSize) {
  const int64_t h = hiddenSize;
  return 4 * h * (inputSize + h) + 4 * h + 2 * h;
}

LSTMCell::LSTMCell(int inputSize, int hiddenSize, WeightIterator& weights)
    : inputSize_(inputSize), hiddenSize_(hiddenSize), paddedHidden_(PaddedToLanes(hiddenSize)) {
  const long rows = gate_rows();
  weight_.setZero(rows, inputSize + hiddenSize);
  bias_.setZero(rows);
  hidden_.setZero(paddedHidden_);
  cell_.setZero(paddedHidden_);
  stepHidden_.setZero(paddedHidden_);
  // File row r is gate r / H (input, forget, candidate, output) of unit r % H. The sigmoid
  // gates' rows are halved (exact: only the exponent changes).
  const auto rowOf = [this](int fileRow) {
    const int gate = fileRow / hiddenSize_, unit = fileRow % hiddenSize_;
    const int half = gate == 0 || gate == 2 ? 0 : 1;
    const int position = gate == 0 || gate == 1 ? 0 : 1;
    return (unit / kLanes) * 4 * kLanes + half * 2 * kLanes + position * kLanes + unit % kLanes;
  };
  const auto scaleOf = [this](int fileRow) { return fileRow / hiddenSize_ == 2 ? 1.0f : 0.5f; };
  for (int fileRow = 0; fileRow < 4 * hiddenSize; fileRow++)
    for (int column = 0; column < inputSize + hiddenSize; column++)
      weight_(rowOf(fileRow), column) = scaleOf(fileRow) * *(weights++);
  for (int fileRow = 0; fileRow < 4 * hiddenSize; fileRow++)
    bias_(rowOf(fileRow)) = scaleOf(fileRow) * *(weights++);
  for (int j = 0; j < hiddenSize; j++) hidden_(j) = *(weights++);
  for (int j = 0; j < hiddenSize; j++) cell_(j) = *(weights++);
}

template <bool UseFastTanh>
void LSTMCell::Steps(const float* x, long xStride, float* hidden, long hiddenStride,
                     int frames) noexcept {
  const float* weight = weight_.data();
  const long stride = weight_.rows();
  const int groups = paddedHidden_ / kLanes;
  const float* previous = hidden_.data();
  for (int t = 0; t < frames; t++) {
    const float* input = x + t * xStride;
    float* next = hidden + t * hiddenStride;
    for (int g = 0; g < groups; g += kMaxPanelGroups)
      StepRest<UseFastTanh>(std::min(groups - g, kMaxPanelGroups), g, weight, stride, inputSize_,
                            input, hiddenSize_, previous, bias_.data(), cell_.data() + g * kLanes,
                            next + g * kLanes);
    previous = next;
  }
  if (frames > 0) std::copy_n(previous, paddedHidden_, hidden_.data());
}

void LSTMCell::process_(const Eigen::VectorXf& x) noexcept {
  if (activations::Activation::using_fast_tanh.load(std::memory_order_relaxed))
    Steps<true>(x.data(), inputSize_, stepHidden_.data(), paddedHidden_, 1);
  else
    Steps<false>(x.data(), inputSize_, stepHidden_.data(), paddedHidden_, 1);
}

int64_t NumWeightsFor(int numLayers, int inputSize, int hiddenSize, int outChannels) {
  int64_t total = int64_t{outChannels} * hiddenSize + outChannels;
  for (int layer = 0; layer < numLayers; layer++)
    total += LSTMCell::NumWeightsFor(layer == 0 ? inputSize : hiddenSize, hiddenSize);
  return total;
}

namespace {

// Everything the sizes decide, checked before a weight is read.
void CheckSizes(int inChannels, int outChannels, int numLayers, int inputSize, int hiddenSize,
                int64_t weightCount) {
  if (numLayers < 0 || numLayers > kMaxLayers || inputSize < 1 || inputSize > kMaxChannels ||
      hiddenSize < 1 || hiddenSize > kMaxChannels || outChannels > kMaxChannels)
    throw std::runtime_error("LSTM sizes are out of range.");
  if (inChannels > inputSize)
    throw std::runtime_error("LSTM in_channels (" + std::to_string(inChannels) +
                             ") must not exceed input_size (" + std::to_string(inputSize) + ").");
  CheckWeightCount("LSTM", NumWeightsFor(numLayers, inputSize, hiddenSize, outChannels),
                   weightCount);
}

}  // namespace

LSTM::LSTM(int inChannels, int outChannels, int numLayers, int inputSize, int hiddenSize,
           const std::vector<float>& weights, double expectedSampleRate)
    : DSP(inChannels, outChannels, expectedSampleRate) {
  CheckSizes(inChannels, outChannels, numLayers, inputSize, hiddenSize,
             static_cast<int64_t>(weights.size()));
  WeightIterator it = weights.begin();
  layers_.reserve(static_cast<size_t>(numLayers));
  for (int layer = 0; layer < numLayers; layer++)
    layers_.emplace_back(layer == 0 ? inputSize : hiddenSize, hiddenSize, it);
  headWeight_.resize(outChannels, hiddenSize);
  for (int o = 0; o < outChannels; o++)
    for (int j = 0; j < hiddenSize; j++) headWeight_(o, j) = *(it++);
  headBias_.resize(outChannels);
  for (int o = 0; o < outChannels; o++) headBias_(o) = *(it++);
  // Input rows beyond the model's channels stay 0.
  input_.setZero(inputSize, kChunk);
  if (!layers_.empty()) {
    for (auto& block : hidden_) block.setZero(layers_[0].padded_hidden_size(), kChunk);
  }
}

template <bool UseFastTanh>
void LSTM::ProcessChunk(double** input, double** output, int offset, int numFrames) noexcept {
  const int inChannels = NumInputChannels();
  const int outChannels = NumOutputChannels();
  for (int c = 0; c < inChannels; c++)
    for (int t = 0; t < numFrames; t++) input_(c, t) = static_cast<float>(input[c][offset + t]);
  if (layers_.empty()) {
    const int shared = std::min(static_cast<int>(input_.rows()), outChannels);
    for (int o = 0; o < outChannels; o++)
      for (int t = 0; t < numFrames; t++)
        output[o][offset + t] = o < shared ? static_cast<double>(input_(o, t)) : 0.0;
    return;
  }
  // Layer by layer over the chunk: a layer's inputs are the previous layer's hidden states of
  // the same frames, all known before its own recurrence starts.
  const float* x = input_.data();
  long xStride = input_.rows();
  for (size_t layer = 0; layer < layers_.size(); layer++) {
    auto& hidden = hidden_[layer % 2];
    layers_[layer].Steps<UseFastTanh>(x, xStride, hidden.data(), hidden.rows(), numFrames);
    x = hidden.data();
    xStride = hidden.rows();
  }
  const long hiddenSize = headWeight_.cols();
  for (int o = 0; o < outChannels; o++)
    for (int t = 0; t < numFrames; t++)
      output[o][offset + t] = static_cast<double>(
          headBias_(o) + vector_math::Dot(headWeight_.row(o).data(), x + t * xStride, hiddenSize));
}

void LSTM::process(double** input, double** output, int numFrames) {
  // In chunks of the working space: no buffers to size, so any block length works.
  const bool fast = activations::Activation::using_fast_tanh.load(std::memory_order_relaxed);
  for (int offset = 0; offset < numFrames; offset += kChunk) {
    const int frames = std::min(kChunk, numFrames - offset);
    if (fast)
      ProcessChunk<true>(input, output, offset, frames);
    else
      ProcessChunk<false>(input, output, offset, frames);
  }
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

int64_t LSTMConfig::KeptWeightCount(int64_t provided) const {
  DSP::CheckChannelCounts(in_channels, out_channels);
  CheckSizes(in_channels, out_channels, num_layers, input_size, hidden_size, provided);
  return provided;
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
  return std::make_unique<LSTMConfig>(parse_config_json(config));
}

namespace {
const ConfigParserHelper _register_LSTM("LSTM", create_config);
}

}  // namespace neural::lstm
