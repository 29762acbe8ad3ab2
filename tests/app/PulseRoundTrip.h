#pragma once
// The round trip of a duplex stream on the PulseAudio loop rig (tests/app/PulseServer.h): clicks
// played into the sink's aux0 channel reach the stream as its input, the stream copies its
// input to its first output (the sink's front-left), and one recording of the sink's monitor
// holds both. Shared by the tests and the benchmarks.

#include <cstddef>
#include <optional>
#include <string>

#include "app/audio/AudioAdapter.h"

namespace plugin::test {

struct RoundTrip {
  std::size_t lagFrames = 0;    // the median click's, from input to output
  unsigned reportedFrames = 0;  // what the adapter reported while it played
};

// The listed device shown under that name in that direction; 0 when there is none.
unsigned PulseDeviceId(AudioAdapter& adapter, const std::string& shown, bool isOutput);

// Opens a stream of that size at 48000 Hz (one input, two outputs) on the adapter's devices,
// plays clicks through it for four seconds and measures them; nullopt with the reason in `why`
// when the stream did not play or too few clicks came back.
std::optional<RoundTrip> MeasurePulseRoundTrip(AudioAdapter& adapter, unsigned inputId,
                                               unsigned outputId, unsigned frames,
                                               std::string& why);

}  // namespace plugin::test
