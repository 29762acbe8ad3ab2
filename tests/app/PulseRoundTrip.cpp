/*
 * Measures the delay through a duplex stream by timing clicks within one recording. The stream
 * must be copying blocks before the clicks and the recorder start, so that start-up is not part of
 * the measurement. The lags found in the recording are then reduced to a median, and each failure
 * returns early with its reason in `why`.
 */
#include "tests/app/PulseRoundTrip.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "tests/app/PulseServer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {

using namespace std::chrono_literals;

unsigned PulseDeviceId(AudioAdapter& adapter, const std::string& shown, bool isOutput) {
  for (unsigned id : adapter.getDeviceIds()) {
    const AudioDeviceInfo info = adapter.getDeviceInfo(id);
    // The name alone does not decide: the device also needs channels in the wanted direction. Zero
    // doubles as "not found", which MeasurePulseRoundTrip() rejects.
    if (info.name == shown && (isOutput ? info.outputChannels : info.inputChannels) > 0) return id;
  }
  return 0;
}

std::optional<RoundTrip> MeasurePulseRoundTrip(AudioAdapter& adapter, unsigned inputId,
                                               unsigned outputId, unsigned frames,
                                               std::string& why) {
  constexpr unsigned kRate = 48000;
  CopyProcessor processor;
  HostAudioStream stream(processor);
  HostStreamRequest request = DuplexRequest(0, frames);
  request.inputId = inputId;
  request.outputId = outputId;
  if (!inputId || !outputId) {
    why = "the rig's devices are not listed";
    return std::nullopt;
  }
  if (stream.Open(adapter, request) != AudioErrorCode::NoError ||
      !testsupport::WaitFor([&] { return processor.blocks.load() >= 20; })) {
    why = "the stream did not play: " + adapter.getErrorText();
    return std::nullopt;
  }
  PulsePlayer clicks("amp_out", 4, 2, ClickCycle(250ms));
  PulseRecording recording("amp_out.monitor", 4, 4s);
  if (!clicks.IsOpen() || !recording.IsOpen()) {
    why = "the clicks or the recording did not start";
    return std::nullopt;
  }
  // Channel 2 is aux0 and channel 0 the front-left. The window of 12000 frames equals the 250 ms
  // click interval, so each search ends before the next click.
  std::vector<std::size_t> lags = ClickLags(recording.Wait(), 4, 2, 0, kRate / 4);
  RoundTrip result;
  result.reportedFrames = adapter.getStreamLatency();
  stream.Close();
  if (lags.size() < 4) {
    why = "only " + std::to_string(lags.size()) + " clicks came back";
    return std::nullopt;
  }
  // Only the middle element needs its sorted place; with 4 lags that is index 2, the third
  // smallest.
  std::nth_element(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(lags.size() / 2),
                   lags.end());
  result.lagFrames = lags[lags.size() / 2];
  return result;
}

}  // namespace plugin::test
