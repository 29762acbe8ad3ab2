/*
 * Builds a WaveNet from checked parameters and a flat weight list, then runs audio through it
 * block by block. Construction compares all shapes and the weight count first, because the
 * processing path is noexcept and indexes its buffers without checks. SetMaxBufferSize must run
 * before any audio, since it sizes the matrices and pointer tables that each block reuses. A block
 * goes from the input matrix to the condition signal, through the chain of layer arrays, and out
 * through the optional head.
 */
#include "neural/wavenet.h"

#include <stdexcept>
#include <string>

#include "neural/model_limits.h"

namespace neural::wavenet {
namespace {

std::string Number(int64_t n) {
  return std::to_string(n);
}

// The constructor calls this for its base class, before CheckParams runs, so the empty test has to
// be here: back() on an empty vector is undefined. A head that is asked for but missing falls
// through to head_size, and CheckParams then throws.
int OutputChannels(const std::vector<LayerArrayParams>& arrays, bool withHead,
                   const std::optional<HeadParams>& head) {
  if (arrays.empty()) throw std::runtime_error("WaveNet requires at least one layer array");
  return withHead && head ? head->out_channels : arrays.back().head_size;
}

// Shapes that would make one part read outside another's buffers.
void CheckShapes(int inChannels, const std::vector<LayerArrayParams>& arrays,
                 const DSP* conditionDsp) {
  for (size_t i = 0; i < arrays.size(); i++) {
    const auto& a = arrays[i];
    const std::string which = "WaveNet: layer array " + Number(static_cast<int64_t>(i));
    if (i == 0 && a.input_size != inChannels)
      throw std::runtime_error(which + " input_size (" + Number(a.input_size) +
                               ") must equal the model's input channels (" + Number(inChannels) +
                               ")");
    // ProcessBlock feeds each later array from the one before it. If array 0 has 16 channels and
    // head_size 8, array 1 needs input_size 16 here and a head input width of 8 in the next check.
    if (i > 0 && a.input_size != arrays[i - 1].channels)
      throw std::runtime_error(which + " input_size (" + Number(a.input_size) +
                               ") must equal the preceding array's channels (" +
                               Number(arrays[i - 1].channels) + ")");
    if (i > 0 && a.head_sum_channels() != arrays[i - 1].head_size)
      throw std::runtime_error(which + " head input width (" + Number(a.head_sum_channels()) +
                               ") must equal the preceding array's head_size (" +
                               Number(arrays[i - 1].head_size) + ")");
    // Without a condition DSP, _process_condition copies the input as the condition, so both must
    // have the same width. With one, CheckParams compares against its output channels instead.
    if (!conditionDsp && a.condition_size != inChannels)
      throw std::runtime_error(which + " condition_size (" + Number(a.condition_size) +
                               ") must equal the model's input channels (" + Number(inChannels) +
                               ") when there is no condition DSP");
  }
}

}  // namespace

int64_t WaveNet::NumWeightsFor(const std::vector<LayerArrayParams>& layer_array_params,
                               const std::optional<HeadParams>& head_params) {
  // Starts at 1 for the head scale, the single float the constructor reads after all other
  // weights.
  int64_t total = 1;
  for (const auto& params : layer_array_params) total += params.num_weights();
  if (head_params) total += head_params->num_weights();
  return total;
}

// Shared by the constructor and by WaveNetConfig, which can test a weight count without building a
// model. The first statement also throws on an empty array list, which the later back() calls rely
// on.
void WaveNet::CheckParams(int in_channels, const std::vector<LayerArrayParams>& layer_array_params,
                          bool with_head, const std::optional<HeadParams>& head_params,
                          const DSP* condition_dsp, int64_t weightCount) {
  DSP::CheckChannelCounts(in_channels, OutputChannels(layer_array_params, with_head, head_params));
  if (condition_dsp && condition_dsp->NumInputChannels() != in_channels)
    throw std::runtime_error("input channels of WaveNet (" + Number(in_channels) +
                             ") don't match input channels of condition DSP (" +
                             Number(condition_dsp->NumInputChannels()) + "!\n");
  // The flag and the optional must agree: the constructor dereferences head_params when the flag
  // is set, while NumWeightsFor counts the head whenever the optional is filled.
  if (with_head) {
    if (!head_params)
      throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
    if (head_params->in_channels != layer_array_params.back().head_size)
      throw std::runtime_error("WaveNet head in_channels (" + Number(head_params->in_channels) +
                               ") must match last layer array head_size (" +
                               Number(layer_array_params.back().head_size) + ")");
    detail::Head::CheckParams(*head_params);
  } else if (head_params) {
    throw std::runtime_error("WaveNet: head configuration provided but with_head is false");
  }
  for (size_t i = 0; i < layer_array_params.size(); i++) {
    const auto& params = layer_array_params[i];
    if (condition_dsp && params.condition_size != condition_dsp->NumOutputChannels())
      throw std::runtime_error("condition_size of layer " + Number(static_cast<int64_t>(i)) + " (" +
                               Number(params.condition_size) +
                               ") doesn't match output channels of condition DSP (" +
                               Number(condition_dsp->NumOutputChannels()) + "!\n");
    // Together with the head width test in CheckShapes, this ties both channels and
    // head_sum_channels() of an array to the head_size before it.
    if (i > 0 && params.channels != layer_array_params[i - 1].head_size)
      throw std::runtime_error("channels of layer " + Number(static_cast<int64_t>(i)) + " (" +
                               Number(params.channels) +
                               ") doesn't match head_size of preceding layer (" +
                               Number(layer_array_params[i - 1].head_size) + "!\n");
  }
  CheckShapes(in_channels, layer_array_params, condition_dsp);

  // Counted before anything is built or read, so a short list is never read past its end.
  const int64_t expected = NumWeightsFor(layer_array_params, head_params);
  if (expected > weightCount)
    throw std::runtime_error("Weight mismatch: provided " + Number(weightCount) +
                             " weights, but the model expects more.");
  if (expected < weightCount)
    throw std::runtime_error("Weight mismatch: assigned " + Number(expected) + " weights, but " +
                             Number(weightCount) + " were provided.");
}

WaveNet::WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params,
                 float head_scale, bool with_head, std::optional<HeadParams> head_params,
                 std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
                 double expected_sample_rate)
    : DSP(in_channels, OutputChannels(layer_array_params, with_head, head_params),
          expected_sample_rate),
      condition_dsp_(std::move(condition_dsp)),
      head_scale_(head_scale) {
  // Uses the member condition_dsp_, because the parameter was already moved from in the
  // initializer list and is null by now.
  CheckParams(in_channels, layer_array_params, with_head, head_params, condition_dsp_.get(),
              static_cast<int64_t>(weights.size()));

  if (with_head) head_.emplace(*head_params);
  layer_arrays_.reserve(layer_array_params.size());
  for (const auto& params : layer_array_params) layer_arrays_.emplace_back(params);

  // One iterator walks the whole list, so the order is fixed: arrays from first to last, then the
  // head, then the scale. Changing the order would load valid-looking numbers into the wrong
  // places, as the total count would still match.
  WeightIterator it = weights.begin();
  for (auto& array : layer_arrays_) array.set_weights_(it);
  if (head_) head_->set_weights_(it);
  // Replaces the head_scale argument stored in the initializer list; the value in the weights
  // wins.
  head_scale_ = *(it++);

  // Adds up the history of all stages in series. With no condition DSP, two arrays of receptive
  // field 1022 and a head of 16, this gives 1 + 1022 + 1022 + 15 = 2060 samples.
  long prewarm = condition_dsp_ ? condition_dsp_->GetPrewarmSamples() : 1;
  for (const auto& array : layer_arrays_) prewarm += array.get_receptive_field();
  if (head_) prewarm += head_->receptive_field() - 1;
  prewarmSamples_ = static_cast<int>(prewarm);
}

WaveNet::~WaveNet() = default;

void WaveNet::SetPrewarmOnReset(bool prewarmOnReset) {
  DSP::SetPrewarmOnReset(prewarmOnReset);
  // The nested model is owned here and not reachable by callers, so the setting has to be passed
  // on.
  if (condition_dsp_) condition_dsp_->SetPrewarmOnReset(prewarmOnReset);
}

void WaveNet::SetMaxBufferSize(int maxBufferSize) {
  DSP::SetMaxBufferSize(maxBufferSize);
  const auto frames = static_cast<size_t>(maxBufferSize);
  input_.setZero(NumInputChannels(), maxBufferSize);
  if (condition_dsp_) {
    condition_dsp_->SetMaxBufferSize(maxBufferSize);
    condition_.setZero(condition_dsp_->NumOutputChannels(), maxBufferSize);
    conditionInput_.assign(static_cast<size_t>(NumInputChannels()),
                           std::vector<double>(frames, 0.0));
    conditionOutput_.assign(static_cast<size_t>(condition_dsp_->NumOutputChannels()),
                            std::vector<double>(frames, 0.0));
    // The assign calls above may replace the channel vectors and their storage, so the pointers
    // are rebuilt after them on each resize. Old ones could dangle.
    conditionInputPointers_.clear();
    conditionOutputPointers_.clear();
    for (auto& channel : conditionInput_) conditionInputPointers_.push_back(channel.data());
    for (auto& channel : conditionOutput_) conditionOutputPointers_.push_back(channel.data());
  } else {
    // Asks the virtual width, so a subclass that fills condition_ differently can have another
    // number of rows.
    condition_.setZero(_get_condition_dim(), maxBufferSize);
  }
  for (auto& array : layer_arrays_) array.SetMaxBufferSize(maxBufferSize);
  if (head_) {
    head_->SetMaxBufferSize(maxBufferSize);
    // Zero frames are requested because just the row count is needed to size the matrix.
    head_input_.setZero(layer_arrays_.back().GetHeadOutputs(0).rows(), maxBufferSize);
  }
}

void WaveNet::process(double** input, double** output, int numFrames) {
  // ProcessBlock does not test numFrames against the buffers, which have maxBufferSize columns, so
  // the callback must not get a longer piece than that.
  ProcessInPieces(input, output, numFrames,
                  [this](double** in, double** out, int n) { ProcessBlock(in, out, n); });
}

void WaveNet::_set_condition_array(double** input, int numFrames) noexcept {
  // Fills input_, not condition_: it is both the first array's signal and the source that
  // _process_condition reads next, so this has to run first.
  for (int c = 0; c < NumInputChannels(); c++)
    for (int t = 0; t < numFrames; t++) input_(c, t) = static_cast<float>(input[c][t]);
}

void WaveNet::_process_condition(int numFrames) noexcept {
  if (!condition_dsp_) {
    condition_.leftCols(numFrames) = input_.leftCols(numFrames);
    return;
  }
  // The nested model speaks the double** interface of DSP, so samples are widened to double for it
  // and its output is narrowed back to float below.
  for (int c = 0; c < NumInputChannels(); c++)
    for (int t = 0; t < numFrames; t++)
      conditionInput_[static_cast<size_t>(c)][static_cast<size_t>(t)] = input_(c, t);
  condition_dsp_->process(conditionInputPointers_.data(), conditionOutputPointers_.data(),
                          numFrames);
  for (Eigen::Index c = 0; c < condition_.rows(); c++)
    for (int t = 0; t < numFrames; t++)
      condition_(c, t) =
          static_cast<float>(conditionOutput_[static_cast<size_t>(c)][static_cast<size_t>(t)]);
}

void WaveNet::ProcessBlock(double** input, double** output, int numFrames) noexcept {
  _set_condition_array(input, numFrames);
  _process_condition(numFrames);
  // A view into condition_, not a copy; all arrays read the same condition, so it must stay
  // unchanged until the loop ends.
  const auto condition = condition_.leftCols(numFrames);
  layer_arrays_[0].Process(input_.leftCols(numFrames), condition, numFrames);
  for (size_t i = 1; i < layer_arrays_.size(); i++)
    layer_arrays_[i].Process(layer_arrays_[i - 1], condition, numFrames);
  const auto last = layer_arrays_.back().GetHeadOutputs(numFrames);
  if (head_) {
    // With a head, the scale is applied to the head's input and not again to its output; without
    // one, it is applied while writing the output. The matrix is passed whole and columns past
    // numFrames hold older data, hence the separate count.
    head_input_.leftCols(numFrames) = last * head_scale_;
    head_->process(head_input_, numFrames);
    const auto result = head_->GetOutput(numFrames);
    for (int c = 0; c < NumOutputChannels(); c++)
      for (int t = 0; t < numFrames; t++) output[c][t] = static_cast<double>(result(c, t));
    return;
  }
  for (int c = 0; c < NumOutputChannels(); c++)
    for (int t = 0; t < numFrames; t++)
      output[c][t] = static_cast<double>(last(c, t) * head_scale_);
}

}  // namespace neural::wavenet
