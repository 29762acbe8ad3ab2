/*
 * Parses the channel text into IOConfig objects and creates one IChannelData per channel of the
 * largest totals found, so a smaller configuration leaves channels unconnected instead of removing
 * them. Each record's mData points to its slot in the mScratchData pointer array, and connecting,
 * resizing and attaching all work by writing through it. The block size starts at 0, so
 * SetBlockSize must run before samples can go through the scratch buffers. The configuration
 * queries walk mIOConfigs in text order, which makes the order of the pieces matter.
 */
#include "framework/PluginProcessor.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace plugin {
namespace {

// Larger counts in a channel text are taken as mistakes and read as 0 (no bus).
constexpr int kMaxBusChannels = 1024;

// std::from_chars accepts no leading plus, hence the strip. It stops at the first non-digit, so
// "2x" reads as 2, while an empty text is an error and gives 0. 1024 is still accepted and 1025
// gives 0.
int ReadBusChannels(std::string_view bus) {
  if (bus == "*") return kWildcardChannels;
  if (!bus.empty() && bus.front() == '+') bus.remove_prefix(1);
  int count = 0;
  const auto result = std::from_chars(bus.data(), bus.data() + bus.size(), count);
  if (result.ec != std::errc() || count < 0 || count > kMaxBusChannels) return 0;
  return count;
}

// Splits at the dots: "1.2" adds a 1-channel bus, then a 2-channel bus. A part that reads as 0
// adds nothing and takes up no bus index, so in "0.2" the 2-channel bus is bus 0.
void ParseBuses(std::string_view part, ERoute direction, IOConfig& config) {
  while (true) {
    const size_t dot = part.find('.');
    const int nChans = ReadBusChannels(part.substr(0, dot));
    if (nChans != 0) config.AddBusInfo(direction, nChans);
    if (dot == std::string_view::npos) break;
    part.remove_prefix(dot + 1);
  }
}

// The array reference takes exactly four characters and the terminator. The first character lands
// in the highest byte, so "aufx" becomes 0x61756678. The uint8_t casts keep a negative char from
// spreading sign bits over the other bytes.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

}  // namespace

PluginProcessor::PluginProcessor(const Config& config, EAPI)
    : mPlugType(config.plugType),
      mDoesMIDIIn(config.doesMidiIn),
      mDoesMIDIOut(config.doesMidiOut),
      mDoesMPE(config.doesMPE),
      mLatency(config.latencySamples) {
  int totalNChans[2] = {0, 0};
  int totalNBuses[2] = {0, 0};
  ParseChannelIOStr(config.channelIOStr.c_str(), mIOConfigs, totalNChans[kInput],
                    totalNChans[kOutput], totalNBuses[kInput], totalNBuses[kOutput]);

  for (ERoute direction : {kInput, kOutput}) {
    // The pointer array gets its final size before any mData is taken from it, since a later
    // resize could move it and leave every mData dangling. The loop uses the size actually
    // reached, not the one asked for.
    mScratchData[direction].Resize(totalNChans[direction]);
    const int nChans = mScratchData[direction].GetSize();
    for (int i = 0; i < nChans; ++i) {
      auto* channel = new IChannelData;
      channel->mData = mScratchData[direction].Get() + i;
      *channel->mData = nullptr;
      // The list holds the record only when Add succeeds. Stopping at the first failure keeps list
      // index and pointer slot equal for all stored channels.
      if (!mChannelData[direction].Add(channel)) {
        delete channel;
        break;
      }
    }
  }
}

// These lists hold raw pointers made with new in the constructor and in ParseChannelIOStr. The
// mData pointers lead into mScratchData, so they are not freed one by one.
PluginProcessor::~PluginProcessor() {
  mChannelData[kInput].Empty(true);
  mChannelData[kOutput].Empty(true);
  mIOConfigs.Empty(true);
}

// New configurations are appended to configs, and the return value counts just those added by this
// call. "1-1 1-2" returns 2 with totals of 1 input channel, 2 output channels and 1 bus each way.
// A null text counts as empty.
int PluginProcessor::ParseChannelIOStr(const char* text, UtilPtrList<IOConfig>& configs,
                                       int& totalNInChans, int& totalNOutChans, int& totalNInBuses,
                                       int& totalNOutBuses) {
  totalNInChans = totalNOutChans = totalNInBuses = totalNOutBuses = 0;
  std::string_view rest = text ? text : "";
  int count = 0;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view piece = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    // Doubled, leading or trailing blanks produce empty pieces, which must not become
    // configurations without buses.
    if (piece.empty()) continue;

    auto* config = new IOConfig;
    const size_t dash = piece.find('-');
    ParseBuses(piece.substr(0, dash), kInput, *config);
    // A piece without a dash describes inputs alone: "2" has one input bus and no output bus.
    if (dash != std::string_view::npos) ParseBuses(piece.substr(dash + 1), kOutput, *config);

    // Negative sums (wildcards) leave the channel totals as they are.
    totalNInChans = std::max(totalNInChans, config->GetTotalNChannels(kInput));
    totalNOutChans = std::max(totalNOutChans, config->GetTotalNChannels(kOutput));
    totalNInBuses = std::max(totalNInBuses, config->NBuses(kInput));
    totalNOutBuses = std::max(totalNOutBuses, config->NBuses(kOutput));
    if (!configs.Add(config)) {
      delete config;
      break;
    }
    ++count;
  }
  return count;
}

bool PluginProcessor::SendMidiMsgs(UtilTypedBuf<IMidiMsg>& msgs) {
  bool isAllSent = true;
  // The &= does not short-circuit, so a message that fails to go out does not hold back the ones
  // after it.
  for (int i = 0; i < msgs.GetSize(); ++i) isAllSent &= SendMidiMsg(msgs.Get()[i]);
  return isAllSent;
}

void PluginProcessor::ProcessMidiMsg(const IMidiMsg& msg) {
  SendMidiMsg(msg);
}

void PluginProcessor::GetBusName(ERoute direction, int busIndex, int nBuses,
                                 UtilString& name) const {
  if (direction == kInput) {
    if (nBuses == 2)
      name.Set(busIndex == 0 ? "Main" : "Aux");
    else if (nBuses == 1)
      name.Set("Input");
    else
      name.SetFormatted(32, "Input %i", busIndex);
  } else {
    if (nBuses == 1)
      name.Set("Output");
    else
      name.SetFormatted(32, "Output %i", busIndex);
  }
}

// The value is kept even without a delay line, and InitLatencyDelay applies it when it creates
// one.
void PluginProcessor::SetLatency(int samples) {
  mLatency = samples;
  if (mLatencyDelay) mLatencyDelay->SetDelayTime(mLatency);
}

int PluginProcessor::MaxNBuses(ERoute direction, int* configIndex) const {
  int maxNBuses = 0;
  int maxIndex = 0;
  for (int i = 0; i < NIOConfigs(); ++i) {
    const int nBuses = mIOConfigs.Get(i)->NBuses(direction);
    // With >= a later configuration wins a tie: bus counts 1, 2, 2 give index 2. Without
    // configurations both results are 0, so index 0 need not exist.
    if (nBuses >= maxNBuses) {
      maxNBuses = nBuses;
      maxIndex = i;
    }
  }
  if (configIndex) *configIndex = maxIndex;
  return maxNBuses;
}

int PluginProcessor::MaxNChannelsForBus(ERoute direction, int busIndex) const {
  if (NIOConfigs() > 0 && mIOConfigs.Get(0)->ContainsWildcard(direction)) return -1;
  int maxNChans = 0;
  for (int i = 0; i < NIOConfigs(); ++i)
    maxNChans = std::max(maxNChans, mIOConfigs.Get(i)->NChansOnBusSAFE(direction, busIndex));
  return maxNChans;
}

int PluginProcessor::GetIOConfigWithChanCounts(const std::vector<int>& inputBuses,
                                               const std::vector<int>& outputBuses) const {
  for (int i = 0; i < NIOConfigs(); ++i) {
    const IOConfig* config = mIOConfigs.Get(i);
    auto matches = [config](ERoute direction, const std::vector<int>& counts) {
      // Comparing the bus counts first means an empty vector matches only a direction without
      // buses.
      if (config->NBuses(direction) != static_cast<int>(counts.size())) return false;
      for (size_t b = 0; b < counts.size(); ++b)
        if (config->NChansOnBusSAFE(direction, static_cast<int>(b)) != counts[b]) return false;
      return true;
    };
    if (matches(kInput, inputBuses) && matches(kOutput, outputBuses)) return i;
  }
  return -1;
}

// Compares sums and ignores how they are split into buses: "1.1-2" is legal for 2 in and 2 out,
// though GetIOConfigWithChanCounts would not find it for one 2-channel input bus.
bool PluginProcessor::LegalIO(int nInputs, int nOutputs) const {
  for (int i = 0; i < NIOConfigs(); ++i) {
    const IOConfig* config = mIOConfigs.Get(i);
    const bool isInputOK = nInputs < 0 || config->GetTotalNChannels(kInput) == nInputs;
    const bool isOutputOK = nOutputs < 0 || config->GetTotalNChannels(kOutput) == nOutputs;
    if (isInputOK && isOutputOK) return true;
  }
  return false;
}

int PluginProcessor::NChannelsConnected(ERoute direction) const {
  int count = 0;
  for (int i = 0; i < MaxNChannels(direction); ++i)
    count += mChannelData[direction].Get(i)->mConnected ? 1 : 0;
  return count;
}

bool PluginProcessor::IsChannelConnected(ERoute direction, int index) const {
  const IChannelData* channel = mChannelData[direction].Get(index);
  return channel && channel->mConnected;
}

int PluginProcessor::ChannelRangeEnd(ERoute direction, int first, int count) const {
  // The sum is taken in long long because first + count can overflow int when a caller passes a
  // huge count. A negative count acts as 0. The result may lie below first, in which case the
  // callers' loops do not run.
  return static_cast<int>(std::min<long long>(static_cast<long long>(first) + std::max(count, 0),
                                              MaxNChannels(direction)));
}

void PluginProcessor::SetChannelConnections(ERoute direction, int first, int count,
                                            bool isConnected) {
  first = std::max(first, 0);
  const int end = ChannelRangeEnd(direction, first, count);
  for (int i = first; i < end; ++i) {
    IChannelData* channel = mChannelData[direction].Get(i);
    channel->mConnected = isConnected;
    // A disconnected channel must stop pointing at a host buffer that may be gone by the next
    // block. A newly connected one keeps its old pointer until AttachBuffers replaces it.
    if (!isConnected) *channel->mData = channel->mScratchBuf.Get();
  }
}

void PluginProcessor::LimitToStereoIO() {
  if (MaxNChannels(kInput) > 2) SetChannelConnections(kInput, 2, MaxNChannels(kInput) - 2, false);
  if (MaxNChannels(kOutput) > 2) SetChannelConnections(kOutput, 2, MaxNChannels(kOutput) - 2, true);
}

void PluginProcessor::SetChannelLabel(ERoute direction, int index, const char* format,
                                      bool isZeroBased) {
  IChannelData* channel = mChannelData[direction].Get(index);
  if (channel && format) channel->mLabel.SetFormatted(32, format, isZeroBased ? index : index + 1);
}

const char* PluginProcessor::GetChannelLabel(ERoute direction, int index) const {
  const IChannelData* channel = mChannelData[direction].Get(index);
  return channel ? channel->mLabel.Get() : "";
}

void PluginProcessor::SetBlockSize(int nFrames) {
  nFrames = std::max(nFrames, 0);
  // An unchanged size returns without clearing anything. After a failed resize mBlockSize is 0, so
  // asking for the same size again makes a new attempt.
  if (nFrames == mBlockSize) return;
  bool isResized = true;
  for (ERoute direction : {kInput, kOutput}) {
    for (int i = 0; i < MaxNChannels(direction); ++i) {
      UtilTypedBuf<double>& scratch = mChannelData[direction].Get(i)->mScratchBuf;
      scratch.Resize(nFrames);
      isResized &= scratch.GetSize() == nFrames;
    }
  }
  // Without room for a whole block in every scratch buffer, process nothing through them.
  mBlockSize = isResized ? nFrames : 0;
  // This needs a second pass because one failed resize empties all the buffers, which is known
  // only after the first pass. Connected channels are not repointed here, so AttachBuffers must
  // run again before the next block.
  for (ERoute direction : {kInput, kOutput}) {
    for (int i = 0; i < MaxNChannels(direction); ++i) {
      IChannelData* channel = mChannelData[direction].Get(i);
      if (!isResized) channel->mScratchBuf.Resize(0);
      if (channel->mScratchBuf.GetSize() > 0)
        std::fill_n(channel->mScratchBuf.Get(), channel->mScratchBuf.GetSize(), 0.0);
      // The scratch buffer may have moved: unconnected channels must not keep the old one.
      if (!channel->mConnected) *channel->mData = channel->mScratchBuf.Get();
    }
  }
}

uint32_t PluginProcessor::GetAUPluginType() const {
  switch (mPlugType) {
    case 0:
      return mDoesMIDIIn ? FourCC("aumf") : FourCC("aufx");
    case 1:
      return FourCC("aumu");
    case 2:
      return FourCC("aumi");
    case 3:
      return FourCC("augn");
    default:
      return FourCC("aufx");
  }
}

double PluginProcessor::GetSamplesPerBeat() const {
  // At 48000 Hz and a tempo of 120 this gives 48000 * 60 / 120 = 24000 samples.
  return mTimeInfo.mTempo > 0.0 ? mSampleRate * 60.0 / mTimeInfo.mTempo : 0.0;
}

void PluginProcessor::InitLatencyDelay() {
  // Without input channels there is nothing to delay, and mLatencyDelay stays as it was.
  if (MaxNChannels(kInput) < 1) return;
  mLatencyDelay =
      std::make_unique<NChanDelayLine<double>>(MaxNChannels(kInput), MaxNChannels(kOutput));
  mLatencyDelay->SetDelayTime(mLatency);
}

}  // namespace plugin
