#pragma once
// The model interface every capture architecture implements.
//
// Threads: construction, Reset, ResetAndPrewarm, prewarm, SetMaxBufferSize and
// SetPrewarmOnReset run on a control thread (the engine's loader thread) while the model is
// not being processed; process runs on the audio thread and never allocates or locks.

#include <vector>

namespace neural {

// Initial prewarm-on-reset flag of models built on this thread; true on every new thread.
extern thread_local bool gPrewarmOnResetDefault;

// Sets the calling thread's gPrewarmOnResetDefault for one scope, restoring it afterwards.
class ScopedPrewarmOnResetDefault {
 public:
  explicit ScopedPrewarmOnResetDefault(bool value);
  ~ScopedPrewarmOnResetDefault();
  ScopedPrewarmOnResetDefault(const ScopedPrewarmOnResetDefault&) = delete;
  ScopedPrewarmOnResetDefault& operator=(const ScopedPrewarmOnResetDefault&) = delete;

 private:
  bool saved_;
};

class DSP {
 public:
  // Throws "Channel counts must be positive" when a count is below 1.
  DSP(int inChannels, int outChannels, double expectedSampleRate);
  // The constructor's check, for refusing a configuration before anything is built.
  static void CheckChannelCounts(int inChannels, int outChannels);
  virtual ~DSP();
  DSP(const DSP&) = delete;
  DSP& operator=(const DSP&) = delete;

  // Runs GetPrewarmSamples() frames of silence (rounded up to whole blocks) through the model.
  virtual void prewarm();
  // audio thread. One pointer per channel to numFrames samples. Blocks longer than the
  // prepared maximum are processed in pieces.
  virtual void process(double** input, double** output, int numFrames);
  virtual int GetPrewarmSamples();
  // Records the host rate, sizes every buffer for maxBufferSize (clearing the model's
  // history) and prewarms when the prewarm-on-reset flag is set.
  virtual void Reset(double sampleRate, int maxBufferSize);
  virtual void SetPrewarmOnReset(bool prewarmOnReset);
  virtual void SetMaxBufferSize(int maxBufferSize);

  // Reset with prewarming forced for this call; the flag is restored even when Reset throws.
  void ResetAndPrewarm(double sampleRate, int maxBufferSize);
  bool GetPrewarmOnReset() const { return prewarmOnReset_; }

  double GetLoudness() const;
  void SetLoudness(double loudnessDb);
  bool HasLoudness() const { return hasLoudness_; }
  bool HasInputLevel() const { return hasInputLevel_; }
  double GetInputLevel() const { return inputLevelDbu_; }
  void SetInputLevel(double levelDbu);
  bool HasOutputLevel() const { return hasOutputLevel_; }
  double GetOutputLevel() const { return outputLevelDbu_; }
  void SetOutputLevel(double levelDbu);

  int NumInputChannels() const { return inChannels_; }
  int NumOutputChannels() const { return outChannels_; }
  double GetExpectedSampleRate() const { return expectedSampleRate_; }
  bool HasExternalSampleRate() const { return hasExternalSampleRate_; }
  double GetExternalSampleRate() const { return externalSampleRate_; }
  int GetMaxBufferSize() const { return maxBufferSize_; }

 protected:
  // audio thread. Calls block(in, out, n) on consecutive pieces of at most the prepared
  // maximum; before any preparation the outputs are silenced instead.
  template <class Block>
  void ProcessInPieces(double** input, double** output, int numFrames, Block&& block) noexcept {
    if (numFrames <= 0) return;
    if (maxBufferSize_ <= 0) {
      SilenceOutputs(output, 0, numFrames);
      return;
    }
    if (numFrames <= maxBufferSize_) {
      block(input, output, numFrames);
      return;
    }
    for (int done = 0; done < numFrames; done += maxBufferSize_) {
      const int n = numFrames - done < maxBufferSize_ ? numFrames - done : maxBufferSize_;
      for (int c = 0; c < inChannels_; c++) pieceIn_[c] = input[c] + done;
      for (int c = 0; c < outChannels_; c++) pieceOut_[c] = output[c] + done;
      block(pieceIn_.data(), pieceOut_.data(), n);
    }
  }
  void SilenceOutputs(double** output, int fromChannel, int numFrames) noexcept;
  // For models whose Reset forwards to inner models instead of running the base's.
  void SetExternalSampleRate(double sampleRate);

 private:
  bool hasLoudness_ = false;
  double loudnessDb_ = 0.0;
  double expectedSampleRate_;
  bool hasExternalSampleRate_ = false;
  double externalSampleRate_ = -1.0;
  int maxBufferSize_ = 0;
  bool prewarmOnReset_;
  int inChannels_;
  int outChannels_;
  bool hasInputLevel_ = false;
  float inputLevelDbu_ = 0.0f;
  bool hasOutputLevel_ = false;
  float outputLevelDbu_ = 0.0f;
  std::vector<double*> pieceIn_;
  std::vector<double*> pieceOut_;
};

// Second interface of models whose width can change while playing (size 0 to 1).
class SlimmableModel {
 public:
  virtual ~SlimmableModel() = default;
  // The loader's thread only, never the main or the audio thread: it builds or resets a
  // network (milliseconds, and it allocates) and may wait for the audio thread.
  virtual void SetSlimmableSize(double size) = 0;
  // Sizes, ascending, at which the chosen variant changes.
  virtual std::vector<double> GetSlimmableSizeBreakpoints() const = 0;
};

}  // namespace neural
