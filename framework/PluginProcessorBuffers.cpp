// The audio-thread half of PluginProcessor: attaching host buffers and running blocks.
// Nothing here allocates, locks or waits.

#include "framework/PluginProcessor.h"

#include <algorithm>
#include <cstring>

namespace plugin {
namespace {

// Copies input i to output i for the channels both have and zero-fills the other outputs.
void CopyInputsOrSilence(double** inputs, double** outputs, int nIn, int nOut,
                         int nFrames) noexcept {
  for (int i = 0; i < nOut; ++i) {
    if (i < nIn) {
      // A host may pass the same buffer for input and output, and then the samples are already in
      // place. memmove also copes with buffers that partly overlap, which memcpy does not.
      if (outputs[i] != inputs[i])
        std::memmove(outputs[i], inputs[i], sizeof(double) * static_cast<size_t>(nFrames));
    } else {
      std::fill_n(outputs[i], nFrames, 0.0);
    }
  }
}

}  // namespace

void PluginProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  CopyInputsOrSilence(inputs, outputs, MaxNChannels(kInput), MaxNChannels(kOutput), nFrames);
}

double** PluginProcessor::ScratchArray(ERoute direction) const {
  return MaxNChannels(direction) > 0 ? mScratchData[direction].Get() : nullptr;
}

// An unconnected channel has room for mBlockSize samples and no more, so one such channel limits
// the frame count of the whole call.
bool PluginProcessor::UsesScratch() const {
  return NChannelsConnected(kInput) < MaxNChannels(kInput) ||
         NChannelsConnected(kOutput) < MaxNChannels(kOutput);
}

int PluginProcessor::FramesInScratch(int nFrames) const {
  // With a block size of 512, 600 frames become 512 and a negative count becomes 0. std::clamp
  // needs mBlockSize >= 0, which SetBlockSize ensures.
  return std::clamp(nFrames, 0, mBlockSize);
}

// Unconnected outputs are left out because their scratch buffers end at the block size, and
// filling a tail there would write past the end.
void PluginProcessor::ZeroTail(double** outputs, int fromFrame, int nFrames) const {
  for (int i = 0; i < MaxNChannels(kOutput); ++i)
    if (mChannelData[kOutput].Get(i)->mConnected && outputs[i])
      std::fill(outputs[i] + fromFrame, outputs[i] + nFrames, 0.0);
}

void PluginProcessor::AttachBuffers(ERoute direction, int first, int count, double** buffers, int) {
  first = std::max(first, 0);
  const int end = ChannelRangeEnd(direction, first, count);
  int next = 0;
  for (int i = first; i < end; ++i) {
    IChannelData* channel = mChannelData[direction].Get(i);
    // Host pointers are used directly, without a copy. buffers has entries for connected channels
    // only: if channels 0 and 2 of three are connected, they take buffers[0] and buffers[1].
    if (channel->mConnected) *channel->mData = buffers[next++];
  }
}

void PluginProcessor::AttachBuffers(ERoute direction, int first, int count, float** buffers,
                                    int nFrames) {
  first = std::max(first, 0);
  const int end = ChannelRangeEnd(direction, first, count);
  const int frames = FramesInScratch(nFrames);
  int next = 0;
  for (int i = first; i < end; ++i) {
    IChannelData* channel = mChannelData[direction].Get(i);
    if (!channel->mConnected) continue;
    // Float samples cannot be handed to ProcessBlock, so even connected channels work in scratch.
    // Inputs are converted here, at most one block of them; for outputs the host pointer is kept
    // until CopyOutToIncoming.
    double* scratch = channel->mScratchBuf.Get();
    *channel->mData = scratch;
    if (direction == kOutput) {
      channel->mIncomingData = buffers[next++];
    } else if (nFrames >= 1) {
      const float* in = buffers[next++];
      std::copy_n(in, frames, scratch);
    }
  }
}

void PluginProcessor::ProcessBuffers(double, int nFrames) {
  if (nFrames <= 0) return;
  // With a block size of 512 and one unconnected channel, a call for 600 frames processes 512 and
  // zero-fills the last 88. With every channel connected, all 600 are processed in the host's
  // buffers.
  const int frames = UsesScratch() ? FramesInScratch(nFrames) : nFrames;
  double** outputs = ScratchArray(kOutput);
  if (frames < nFrames) ZeroTail(outputs, frames, nFrames);
  if (frames > 0) ProcessBlock(ScratchArray(kInput), outputs, frames);
}

void PluginProcessor::PassThroughBuffers(double, int nFrames) {
  if (nFrames <= 0) return;
  const int frames = UsesScratch() ? FramesInScratch(nFrames) : nFrames;
  double** inputs = ScratchArray(kInput);
  double** outputs = ScratchArray(kOutput);
  if (frames < nFrames) ZeroTail(outputs, frames, nFrames);
  // The plain copy serves when there is no latency, or when InitLatencyDelay has not created a
  // line yet.
  if (mLatency != 0 && mLatencyDelay)
    mLatencyDelay->ProcessBlock(inputs, outputs, frames);
  else
    CopyInputsOrSilence(inputs, outputs, MaxNChannels(kInput), MaxNChannels(kOutput), frames);
}

void PluginProcessor::CopyOutToIncoming(int nFrames, Conversion conversion) {
  for (int i = 0; i < MaxNChannels(kOutput); ++i) {
    IChannelData* channel = mChannelData[kOutput].Get(i);
    // An output that has not been given a float buffer has nowhere to copy to.
    if (!channel->mConnected || !channel->mIncomingData) continue;
    const double* out = *channel->mData;
    float* host = channel->mIncomingData;
    if (conversion == Conversion::kAccumulate) {
      for (int s = 0; s < nFrames; ++s) host[s] += static_cast<float>(out[s]);
    } else {
      for (int s = 0; s < nFrames; ++s) host[s] = static_cast<float>(out[s]);
    }
  }
}

void PluginProcessor::ZeroIncomingTail(int fromFrame, int nFrames) {
  for (int i = 0; i < MaxNChannels(kOutput); ++i) {
    IChannelData* channel = mChannelData[kOutput].Get(i);
    // The range check matters for a negative nFrames: fromFrame is then 0, and std::fill would get
    // an end before its start.
    if (channel->mConnected && channel->mIncomingData && fromFrame < nFrames)
      std::fill(channel->mIncomingData + fromFrame, channel->mIncomingData + nFrames, 0.0f);
  }
}

void PluginProcessor::PassThroughBuffers(float, int nFrames) {
  const int frames = FramesInScratch(nFrames);
  // The 0.0 selects the double overload, which works on the scratch buffers that the float
  // AttachBuffers set up. frames already fits the block size, so that call cuts nothing more, and
  // the host's tail is zeroed below.
  PassThroughBuffers(0.0, frames);
  CopyOutToIncoming(frames, Conversion::kReplace);
  ZeroIncomingTail(frames, nFrames);
}

void PluginProcessor::ProcessBuffers(float, int nFrames) {
  // The cap applies even with all channels connected, unlike in the double version, because float
  // audio passes through scratch on every channel.
  const int frames = FramesInScratch(nFrames);
  if (frames > 0) ProcessBlock(ScratchArray(kInput), ScratchArray(kOutput), frames);
  CopyOutToIncoming(frames, Conversion::kReplace);
  ZeroIncomingTail(frames, nFrames);
}

void PluginProcessor::ProcessBuffersAccumulating(int nFrames) {
  const int frames = FramesInScratch(nFrames);
  if (frames > 0) ProcessBlock(ScratchArray(kInput), ScratchArray(kOutput), frames);
  // Frames beyond the block size stay untouched: adding silence changes nothing, and zeroing them
  // would erase what the host has already mixed there.
  CopyOutToIncoming(frames, Conversion::kAccumulate);
}

// Clears the samples of connected channels too, but leaves sizes and mData pointers alone.
void PluginProcessor::ZeroScratchBuffers() {
  for (ERoute direction : {kInput, kOutput}) {
    for (int i = 0; i < MaxNChannels(direction); ++i) {
      UtilTypedBuf<double>& scratch = mChannelData[direction].Get(i)->mScratchBuf;
      if (scratch.GetSize() > 0) std::fill_n(scratch.Get(), scratch.GetSize(), 0.0);
    }
  }
}

}  // namespace plugin
