// The host's watch over its stream: a stream that the audio system took away (a server that
// went away, or changed its rate) is reported once and shown as stopped, and is started again
// at once, or else once the system answers; a program that found no device at all, or whose
// first open the system refused, starts once a server answers. A server that changes its period
// under the stream (JACK) keeps it playing: the period is taken as what plays. Nothing here
// spins: the main thread looks once a timer interval, when an adapter reports a loss (which it
// does once), and shortly after it tells a new period, until a cycle played at it.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"

namespace plugin {
namespace {

constexpr const char* kClosedBySystem = "The audio system closed the stream.";
constexpr const char* kNothingFound = "No audio device was found.";

}  // namespace

void PluginAPPHost::OnAudioError(AudioErrorCode type, const std::string& text) {
  if (type == AudioErrorCode::DeviceDisconnect) {
    {
      std::lock_guard<std::mutex> lock(mLossMutex);
      if (mLossText.empty()) mLossText = text;
    }
    mLossReported.store(true, std::memory_order_release);
    // The watch looks at once: a system that only changed its rate plays again right away.
    std::lock_guard<std::mutex> lock(mLossMutex);
    if (mWatchTimer) mWatchTimer->Wake();
    return;
  }
  if (mQuietErrors.load(std::memory_order_acquire)) return;
  unsigned heldBack = 0;
  if (!mErrorLines.Allow(ReportLimiter::Clock::now(), &heldBack)) return;
  if (heldBack > 0)
    std::fprintf(stderr, "Stompforge audio: %u more errors were not shown\n", heldBack);
  std::fprintf(stderr, "\nerrorCallback: %s\n\n", text.c_str());
}

void PluginAPPHost::OnAudioPeriod(unsigned frames) {
  mPeriodTold.store(frames, std::memory_order_release);
  // Shown and saved at once, rather than at the watch's next look.
  std::lock_guard<std::mutex> lock(mLossMutex);
  if (mWatchTimer) mWatchTimer->Wake();
}

bool PluginAPPHost::NoteLoss() {
  if (!mStopReason.empty()) return true;
  if (!mStreamWanted || !mAudio) return false;
  const bool reported = mLossReported.load(std::memory_order_acquire);
  // An adapter closes a stream it lost at this look, and reports it then when it has not yet.
  if (!reported && mStream->IsOpen()) return false;
  std::string why;
  {
    std::lock_guard<std::mutex> lock(mLossMutex);
    why.swap(mLossText);
  }
  mLossReported.store(false, std::memory_order_release);
  if (why.empty()) why = kClosedBySystem;
  CloseStream();
  std::fprintf(stderr,
               "Stompforge audio: the stream stopped: %s It starts again when the audio system "
               "is back.\n",
               why.c_str());
  SetStopReason(why);
  return true;
}

void PluginAPPHost::SetStopReason(const std::string& reason) {
  if (reason == mStopReason) return;
  const bool runs = reason.empty();
  mStopReason = reason;
  if (runs)
    std::fputs(mStreamWanted ? "Stompforge audio: the stream runs again.\n"
                             : "Stompforge audio: the stream runs.\n",
               stderr);
  mPlug->OnAudioStatus(mStopReason);
  ArrangeWatch();
}

void PluginAPPHost::NoteNothingFound() {
  if (mStreamWanted || !mStopReason.empty() || !mDevices.empty() || !IsIOAllowed()) return;
  std::fprintf(stderr, "Stompforge audio: %s The stream starts when an audio server answers.\n",
               AudioNote().c_str());
  SetStopReason(kNothingFound);
}

// A first start whose open the system refused (a server that went away while the stream was
// made) is said once, shown as the stopped state, and tried again once a server answers.
void PluginAPPHost::NoteNotStarted() {
  if (mStreamWanted || mOpenError.empty() || !IsIOAllowed()) return;
  if (mStopReason.empty())
    std::fprintf(stderr,
                 "Stompforge audio: the stream did not start: %s It starts when an audio server "
                 "answers.\n",
                 mOpenError.c_str());
  SetStopReason(mOpenError);
}

void PluginAPPHost::WatchForServer() {
  // Listing ALSA's devices again would repeat the library's complaints on standard error each
  // time; what is waited for is a server.
  if (!mAdapters.audioServerAnswers || !mAdapters.audioServerAnswers()) return;
  mQuietErrors.store(true, std::memory_order_release);
  TryToChangeAudioDriverType();
  ProbeAudioIO();
  TryToChangeAudio();
  mQuietErrors.store(false, std::memory_order_release);
}

void PluginAPPHost::ArrangeWatch() {
  if (!mWatchTimer) return;
  uint32_t interval = 0;
  if (!mStopReason.empty())
    interval = kRetryIntervalMs;
  else if (mStreamWanted)
    interval =
        mPeriodTold.load(std::memory_order_acquire) != 0 ? kPeriodLookIntervalMs : mWatchEveryMs;
  if (interval == mWatchIntervalMs) return;
  mWatchIntervalMs = interval;
  if (interval == 0)
    mWatchTimer->Suspend();
  else
    mWatchTimer->SetInterval(interval);
}

void PluginAPPHost::NotePeriod() {
  if (!mStreamWanted || !mStopReason.empty() || !mAudio) return;
  const unsigned frames = mStream->CallbackFrames();
  // A period told of is looked for until a cycle played at it; a stream that never does is
  // left to the watch's usual looks.
  if (unsigned told = mPeriodTold.load(std::memory_order_acquire); told != 0) {
    if (told == frames || ++mPeriodLooksMade >= kPeriodLooks) {
      mPeriodTold.compare_exchange_strong(told, 0, std::memory_order_acq_rel);
      mPeriodLooksMade = 0;
    }
  }
  if (frames == 0 || frames == mState.bufferSize) return;
  // Other systems' callbacks may vary in size around the buffer the stream asked for.
  const auto owned = [](const AudioDeviceInfo& info) { return info.fixedBufferFrames != 0; };
  if (std::none_of(mPlayedDevices.begin(), mPlayedDevices.end(), owned)) return;
  mBufferFrames = frames;
  mState.bufferSize = frames;
  for (AudioDeviceInfo& info : mPlayedDevices)
    if (info.fixedBufferFrames) info.fixedBufferFrames = frames;
  // A period of no multiple of the block size passes the slicer's buffer from now on.
  mAudio->setStreamLatency(mStream->LatencyFrames());
  std::fprintf(stderr,
               "Stompforge audio: the stream plays on at the server's period of %u frames.\n",
               frames);
  ReportUnsaved(UpdateINI());
  mPlug->OnAudioPeriod(frames);
}

void PluginAPPHost::WatchStream() {
  if (!mAudio || !IsIOAllowed()) return;
  if (!mStreamWanted) {
    if (!mStopReason.empty()) WatchForServer();
  } else if (mStopReason.empty()) {
    // A stream lost just now is tried again at once: a system that changed its rate answers.
    if (NoteLoss())
      RetryStream();
    else
      NotePeriod();
  } else {
    RetryStream();
  }
  ArrangeWatch();
}

void PluginAPPHost::RetryStream() {
  // The attempts fail quietly while the system is away; a start clears the stopped state.
  mQuietErrors.store(true, std::memory_order_release);
  ProbeAudioIO();
  if (!mOutputIds.empty()) TryToChangeAudio();
  mQuietErrors.store(false, std::memory_order_release);
}

}  // namespace plugin
