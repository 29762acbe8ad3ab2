/*
 * Builds a model out of several submodels and lets a control thread switch between them while
 * audio runs. The config parser loads each submodel through get_dsp, and the constructor checks
 * that they can stand in for one another. From then on a single atomic word carries both the
 * published index and the audio thread's mark. A switch waits until the chosen submodel is
 * unoccupied, resets it and only then publishes it; process marks itself inside, runs the submodel
 * and clears the mark.
 */
#include "neural/container.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "neural/get_dsp.h"
#include "neural/model_limits.h"

namespace neural::container {
namespace {

using nlohmann::json;

constexpr uint64_t kIndexMask = 0xffffffffu;
// With submodel 2 active and the audio thread inside it, the word is 0x300000002: 2 in the low
// half, 2 + 1 in the high half.
constexpr int kInsideShift = 32;

static_assert(std::atomic<uint64_t>::is_always_lock_free);

size_t ActiveIndex(uint64_t state) {
  return static_cast<size_t>(state & kIndexMask);
}

// 1 + the index the audio thread is inside, 0 when outside.
uint64_t Inside(uint64_t state) {
  return state >> kInsideShift;
}

// How deep the container being read on this thread sits.
thread_local int gContainerNesting = 0;

}  // namespace

ContainerConfig::ContainerConfig(json config_, double expectedSampleRate)
    : config(std::move(config_)), expected_sample_rate(expectedSampleRate) {}

std::unique_ptr<DSP> ContainerConfig::create(std::vector<float>, double expectedSampleRate) {
  if (!config.is_object() || !config.contains("submodels") || !config.at("submodels").is_array() ||
      config.at("submodels").empty())
    throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
  // A submodel may itself be a container, in which case get_dsp comes back here on the same
  // thread; the thread-local count is what bounds that recursion.
  const NestingGuard nesting(gContainerNesting, kMaxContainerNesting,
                             "SlimmableContainer models may nest at most " +
                                 std::to_string(kMaxContainerNesting) + " levels deep");
  std::vector<Submodel> submodels;
  for (const auto& entry : config.at("submodels")) {
    const double maxValue = entry.at("max_value").get<double>();
    submodels.push_back({maxValue, get_dsp(entry.at("model"))});
  }
  return std::make_unique<ContainerModel>(std::move(submodels), expectedSampleRate);
}

int64_t ContainerConfig::KeptWeightCount(int64_t) const {
  return 0;
}

std::unique_ptr<ModelConfig> create_config(const json& config, double expectedSampleRate) {
  return std::make_unique<ContainerConfig>(config, expectedSampleRate);
}

ContainerModel::ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate)
    : DSP(1, 1, expected_sample_rate), submodels_(std::move(submodels)) {
  if (submodels_.empty()) throw std::runtime_error("ContainerModel: no submodels provided");
  // Written as a negated comparison so that NaN is refused along with equal and descending values.
  for (size_t i = 1; i < submodels_.size(); i++)
    if (!(submodels_[i].max_value > submodels_[i - 1].max_value))
      throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
  if (!(submodels_.back().max_value >= 1.0))
    throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
  // A rate of -1.0 on either side is accepted without comparison.
  if (expected_sample_rate != -1.0) {
    for (const auto& submodel : submodels_) {
      const double rate = submodel.model->GetExpectedSampleRate();
      if (rate == expected_sample_rate || rate == -1.0) continue;
      std::ostringstream message;
      message << "ContainerModel: submodel sample rate mismatch (expected " << expected_sample_rate
              << ", got " << rate << ")";
      throw std::runtime_error(message.str());
    }
  }
  // The container plays one mono signal; a submodel of other width would read or write
  // channels that are not there.
  for (const auto& submodel : submodels_)
    if (submodel.model->NumInputChannels() != 1 || submodel.model->NumOutputChannels() != 1)
      throw std::runtime_error(
          "ContainerModel: every submodel must have one input and one output channel");
  // Both the largest index and that index plus 1 have to fit in 32 bits.
  if (submodels_.size() > kIndexMask)
    throw std::runtime_error("ContainerModel: too many submodels");
  // Starts on the last submodel, with the high half 0 because no thread is inside yet.
  state_.store(submodels_.size() - 1);
}

ContainerModel::~ContainerModel() = default;

size_t ContainerModel::_get_index_for_slimmable_size(double size) const {
  // With max values 0.5 and 1.0, size 0.3 gives index 0, 0.5 gives 1 because the comparison is
  // strict, and 1.0 falls through to the last.
  for (size_t i = 0; i < submodels_.size(); i++)
    if (submodels_[i].max_value > size) return i;
  return submodels_.size() - 1;
}

std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const {
  std::vector<double> breakpoints;
  // The last max value is left out, since passing it selects nothing new.
  for (size_t i = 0; i + 1 < submodels_.size(); i++) breakpoints.push_back(submodels_[i].max_value);
  return breakpoints;
}

size_t ContainerModel::GetActiveIndex() const {
  return ActiveIndex(state_.load(std::memory_order_acquire));
}

void ContainerModel::process(double** input, double** output, int numFrames) {
  // Marks the audio thread inside the active submodel in the same step that reads which one is
  // active; the word changes only when a control thread switches, so this rarely goes round.
  uint64_t state = state_.load(std::memory_order_relaxed);
  // A failed exchange reloads state, so the next attempt marks the index that is active by then.
  while (!state_.compare_exchange_weak(
      state, (state & kIndexMask) | (((state & kIndexMask) + 1) << kInsideShift),
      std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  // After success, state still holds the word from before the exchange, whose low half is the
  // submodel just entered. A switch published during this call takes effect at the next block.
  submodels_[ActiveIndex(state)].model->process(input, output, numFrames);
  // Clears only the mark and keeps an index published meanwhile. The release order lets a waiting
  // control thread see the submodel's finished writes before it resets it.
  state_.fetch_and(kIndexMask, std::memory_order_acq_rel);
}

void ContainerModel::prewarm() {
  submodels_[GetActiveIndex()].model->prewarm();
}

int ContainerModel::GetPrewarmSamples() {
  return submodels_[GetActiveIndex()].model->GetPrewarmSamples();
}

void ContainerModel::Reset(double sampleRate, int maxBufferSize) {
  const std::lock_guard<std::mutex> lock(mutex_);
  SetExternalSampleRate(sampleRate);
  SetMaxBufferSize(maxBufferSize);
  // Only the active submodel is reset here; the others get the stored rate and block size when
  // SetSlimmableSize selects them.
  submodels_[GetActiveIndex()].model->Reset(sampleRate, maxBufferSize);
}

void ContainerModel::SetPrewarmOnReset(bool prewarmOnReset) {
  DSP::SetPrewarmOnReset(prewarmOnReset);
  for (auto& submodel : submodels_) submodel.model->SetPrewarmOnReset(prewarmOnReset);
}

void ContainerModel::SetSlimmableSize(double size) {
  const size_t chosen = _get_index_for_slimmable_size(size);
  if (chosen == GetActiveIndex()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Checked again because another caller may have made the same switch while this one waited for
  // the mutex.
  if (chosen == GetActiveIndex()) return;
  // The audio thread enters only the active submodel, which this one is not; it may still be
  // inside it from a block that began before an earlier switch (A to B to A).
  while (Inside(state_.load(std::memory_order_acquire)) == chosen + 1) std::this_thread::yield();
  const double rate = HasExternalSampleRate() ? GetExternalSampleRate() : GetExpectedSampleRate();
  // Must finish before the exchange below, which publishes the prepared state to the audio thread.
  submodels_[chosen].model->Reset(rate, GetMaxBufferSize());
  uint64_t state = state_.load(std::memory_order_relaxed);
  // The high half is carried over because the audio thread may enter or leave at any moment, and a
  // plain store could erase its mark.
  while (!state_.compare_exchange_weak(state, (state & ~kIndexMask) | chosen,
                                       std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

namespace {
const ConfigParserHelper _register_SlimmableContainer("SlimmableContainer", create_config);
}

}  // namespace neural::container
