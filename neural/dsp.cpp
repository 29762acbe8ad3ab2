/*
 * Keeps what models have in common: channel counts, sample rates, buffer size and optional level
 * figures, with a process that simply passes audio through unless overridden. Reset stores the
 * rate and the buffer size before it may call prewarm, which runs silence through the virtual
 * process in blocks of that size. Whether it does so starts from a per-thread default, read once
 * at construction, that a scoped object can change and then put back.
 */
#include "neural/dsp.h"

#include <algorithm>
#include <stdexcept>

namespace neural {

// Being per thread, a scope on one thread does not affect models built on another.
thread_local bool gPrewarmOnResetDefault = true;

ScopedPrewarmOnResetDefault::ScopedPrewarmOnResetDefault(bool value)
    : saved_(gPrewarmOnResetDefault) {
  gPrewarmOnResetDefault = value;
}

ScopedPrewarmOnResetDefault::~ScopedPrewarmOnResetDefault() {
  gPrewarmOnResetDefault = saved_;
}

DSP::DSP(int inChannels, int outChannels, double expectedSampleRate)
    : expectedSampleRate_(expectedSampleRate),
      prewarmOnReset_(gPrewarmOnResetDefault),
      inChannels_(inChannels),
      outChannels_(outChannels) {
  // Must come before the resizes, where a negative count cast to size_t would become a huge size.
  CheckChannelCounts(inChannels, outChannels);
  pieceIn_.resize(static_cast<size_t>(inChannels));
  pieceOut_.resize(static_cast<size_t>(outChannels));
}

DSP::~DSP() = default;

void DSP::CheckChannelCounts(int inChannels, int outChannels) {
  if (inChannels < 1 || outChannels < 1)
    throw std::runtime_error("Channel counts must be positive");
}

void DSP::prewarm() {
  // Without a known size there is no block length to run, so 4096 is set, and it stays in force
  // afterwards.
  if (maxBufferSize_ == 0) SetMaxBufferSize(4096);
  const int frames = GetPrewarmSamples();
  if (frames <= 0) return;
  const int block = std::max(maxBufferSize_, 1);
  std::vector<std::vector<double>> in(static_cast<size_t>(inChannels_),
                                      std::vector<double>(block, 0.0));
  std::vector<std::vector<double>> out(static_cast<size_t>(outChannels_),
                                       std::vector<double>(block, 0.0));
  std::vector<double*> inPtrs, outPtrs;
  for (auto& v : in) inPtrs.push_back(v.data());
  for (auto& v : out) outPtrs.push_back(v.data());
  // Only whole blocks run, so the length rounds up: 5000 frames in blocks of 4096 take two calls,
  // 8192 frames.
  for (int done = 0; done < frames; done += block) process(inPtrs.data(), outPtrs.data(), block);
}

void DSP::process(double** input, double** output, int numFrames) {
  if (numFrames <= 0) return;
  // Surplus inputs are dropped and surplus outputs silenced: with 1 in and 2 out, channel 0 is
  // copied and channel 1 filled with zeros.
  const int shared = std::min(inChannels_, outChannels_);
  for (int c = 0; c < shared; c++) std::copy(input[c], input[c] + numFrames, output[c]);
  SilenceOutputs(output, shared, numFrames);
}

void DSP::SilenceOutputs(double** output, int fromChannel, int numFrames) noexcept {
  for (int c = fromChannel; c < outChannels_; c++) std::fill(output[c], output[c] + numFrames, 0.0);
}

int DSP::GetPrewarmSamples() {
  return 0;
}

void DSP::SetExternalSampleRate(double sampleRate) {
  externalSampleRate_ = sampleRate;
  hasExternalSampleRate_ = true;
}

void DSP::Reset(double sampleRate, int maxBufferSize) {
  SetExternalSampleRate(sampleRate);
  SetMaxBufferSize(maxBufferSize);
  if (prewarmOnReset_) prewarm();
}

void DSP::SetPrewarmOnReset(bool prewarmOnReset) {
  prewarmOnReset_ = prewarmOnReset;
}

// A negative size counts as not yet known: nothing is sized for it and process stays silent.
void DSP::SetMaxBufferSize(int maxBufferSize) {
  maxBufferSize_ = maxBufferSize < 0 ? 0 : maxBufferSize;
}

void DSP::ResetAndPrewarm(double sampleRate, int maxBufferSize) {
  const bool saved = prewarmOnReset_;
  SetPrewarmOnReset(true);
  try {
    // The flag is restored on both ways out, so a Reset that throws does not leave prewarming
    // switched on.
    Reset(sampleRate, maxBufferSize);
  } catch (...) {
    SetPrewarmOnReset(saved);
    throw;
  }
  SetPrewarmOnReset(saved);
}

double DSP::GetLoudness() const {
  if (!hasLoudness_)
    throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
  return loudnessDb_;
}

void DSP::SetLoudness(double loudnessDb) {
  loudnessDb_ = loudnessDb;
  hasLoudness_ = true;
}

void DSP::SetInputLevel(double levelDbu) {
  inputLevelDbu_ = static_cast<float>(levelDbu);
  hasInputLevel_ = true;
}

void DSP::SetOutputLevel(double levelDbu) {
  outputLevelDbu_ = static_cast<float>(levelDbu);
  hasOutputLevel_ = true;
}

}  // namespace neural
