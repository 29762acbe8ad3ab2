#pragma once
// The audio side of the plug-in: legal channel configurations, one record per input and output
// channel, host buffers attached per block, and the call of ProcessBlock with per-channel
// pointers. Unconnected inputs read silence from their own scratch buffers; what is written to
// unconnected outputs is discarded.
//
// Threads: ProcessBuffers, AttachBuffers, PassThroughBuffers and ProcessBlock run on the audio
// thread and allocate nothing. SetBlockSize, SetChannelConnections, SetLatency and
// InitLatencyDelay resize buffers: call them from the audio callback itself or while the
// stream is stopped. Nothing here takes a lock.

#include "framework/Config.h"
#include "framework/EAPI.h"
#include "framework/IMidiMsg.h"
#include "framework/IOConfig.h"
#include "framework/NChanDelayLine.h"
#include "framework/UtilHeapBuf.h"
#include "framework/UtilString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plugin {

// One channel of one direction.
struct IChannelData {
  bool mConnected = false;
  // This channel's entry in the pointer array handed to ProcessBlock.
  double** mData = nullptr;
  // The host's buffer of a 32-bit float host, written after processing.
  float* mIncomingData = nullptr;
  // One block of samples: silence for an unconnected input, a sink for an unconnected output.
  UtilTypedBuf<double> mScratchBuf;
  UtilString mLabel;
};

// Host transport information; only the tempo is read here.
struct ITimeInfo {
  double mTempo = 120.0;
  double mSamplePos = -1.0;
  double mPPQPos = -1.0;
  double mLastBar = -1.0;
  double mCycleStart = -1.0;
  double mCycleEnd = -1.0;
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
};

class PluginProcessor {
 public:
  PluginProcessor(const Config& config, EAPI plugAPI);
  virtual ~PluginProcessor();
  PluginProcessor(const PluginProcessor&) = delete;
  PluginProcessor& operator=(const PluginProcessor&) = delete;

  // audio thread. One pointer per channel, connected or not; fills every output for nFrames.
  // The default copies input i to output i and zero-fills the other outputs.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // The default sends the message straight out.
  virtual void ProcessMidiMsg(const IMidiMsg& msg);
  virtual void ProcessSysEx(const ISysEx& msg) { (void)msg; }
  // Called after a new sample rate and block size.
  virtual void OnReset() {}
  virtual void OnActivate(bool isActive) { (void)isActive; }
  virtual bool SendMidiMsg(const IMidiMsg& msg) = 0;
  // True only when every message was sent (true for none).
  virtual bool SendMidiMsgs(UtilTypedBuf<IMidiMsg>& msgs);
  virtual bool SendSysEx(const ISysEx& msg) {
    (void)msg;
    return false;
  }
  virtual void GetBusName(ERoute direction, int busIndex, int nBuses, UtilString& name) const;
  // Resizes, rewinds and clears the latency delay line when there is one.
  virtual void SetLatency(int samples);
  virtual void SetTailSize(int samples) { mTailSize = samples; }

  // Parses "1-1 1-2"-style text into configurations and returns how many there are; the
  // totals are the largest channel and bus counts over all configurations.
  static int ParseChannelIOStr(const char* text, UtilPtrList<IOConfig>& configs, int& totalNInChans,
                               int& totalNOutChans, int& totalNInBuses, int& totalNOutBuses);

  // Configurations.
  int NIOConfigs() const { return mIOConfigs.GetSize(); }
  const IOConfig* GetIOConfig(int index) const { return mIOConfigs.Get(index); }
  // The largest bus count of the direction; configIndex gets the last configuration with it.
  int MaxNBuses(ERoute direction, int* configIndex = nullptr) const;
  // -1 when the first configuration has a wildcard bus of that direction, else the largest
  // channel count of that bus over all configurations.
  int MaxNChannelsForBus(ERoute direction, int busIndex) const;
  // The first configuration with exactly these channel counts per bus, or -1.
  int GetIOConfigWithChanCounts(const std::vector<int>& inputBuses,
                                const std::vector<int>& outputBuses) const;
  // Whether a configuration has these channel sums; a negative count matches any.
  bool LegalIO(int nInputs, int nOutputs) const;

  // Channels.
  int MaxNChannels(ERoute direction) const { return mChannelData[direction].GetSize(); }
  int NChannelsConnected(ERoute direction) const;
  bool IsChannelConnected(ERoute direction, int index) const;
  void SetChannelConnections(ERoute direction, int first, int count, bool isConnected);
  // Inputs from the third on are disconnected; outputs from the third on are marked connected.
  void LimitToStereoIO();
  // format takes one integer: the index, or index + 1 unless isZeroBased.
  void SetChannelLabel(ERoute direction, int index, const char* format, bool isZeroBased = false);
  const char* GetChannelLabel(ERoute direction, int index) const;

  // Processing state.
  double GetSampleRate() const { return mSampleRate; }
  void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }
  int GetBlockSize() const { return mBlockSize; }
  // Resizes and clears every scratch buffer when the size changes.
  void SetBlockSize(int nFrames);
  int GetLatency() const { return mLatency; }
  int GetTailSize() const { return mTailSize; }
  int GetPlugType() const { return mPlugType; }
  bool DoesMIDIIn() const { return mDoesMIDIIn; }
  bool DoesMIDIOut() const { return mDoesMIDIOut; }
  bool DoesMPE() const { return mDoesMPE; }
  // "aufx", "aumf", "aumu", "aumi" or "augn" as a four-character code.
  uint32_t GetAUPluginType() const;
  ITimeInfo& GetTimeInfo() { return mTimeInfo; }
  // Sample rate * 60 / tempo, or 0 when the tempo is not above 0.
  double GetSamplesPerBeat() const;
  // Replaces the delay line by a cleared one as long as the latency (needs an input channel).
  void InitLatencyDelay();

  // audio thread. Frames beyond the block size are only processed when no channel of the call
  // goes through its scratch buffer; otherwise the extra frames of connected outputs are
  // zero-filled.
  void AttachBuffers(ERoute direction, int first, int count, double** buffers, int nFrames);
  void AttachBuffers(ERoute direction, int first, int count, float** buffers, int nFrames);
  void PassThroughBuffers(double, int nFrames);
  void PassThroughBuffers(float, int nFrames);
  void ProcessBuffers(double, int nFrames);
  void ProcessBuffers(float, int nFrames);
  void ProcessBuffersAccumulating(int nFrames);
  void ZeroScratchBuffers();

 private:
  enum class Conversion {
    kReplace,
    kAccumulate,
  };

  double** ScratchArray(ERoute direction) const;
  bool UsesScratch() const;
  int FramesInScratch(int nFrames) const;
  void ZeroTail(double** outputs, int fromFrame, int nFrames) const;
  void CopyOutToIncoming(int nFrames, Conversion conversion);
  void ZeroIncomingTail(int fromFrame, int nFrames);
  // One past the last channel of first..first + count - 1 that exists.
  int ChannelRangeEnd(ERoute direction, int first, int count) const;

  int mPlugType;
  bool mDoesMIDIIn;
  bool mDoesMIDIOut;
  bool mDoesMPE;
  int mLatency;
  double mSampleRate = 48000.0;
  int mBlockSize = 0;
  int mTailSize = 0;
  UtilPtrList<IOConfig> mIOConfigs;
  UtilTypedBuf<double*> mScratchData[2];
  UtilPtrList<IChannelData> mChannelData[2];
  std::unique_ptr<NChanDelayLine<double>> mLatencyDelay;
  ITimeInfo mTimeInfo;
};

}  // namespace plugin
