#pragma once
// A stream on PipeWire's own graph, for the PulseAudio adapter when the server that answers is
// PipeWire's. That server's streams run no shorter than its 256-frame minimum and, over a
// minute, play later after each time they ran dry; the graph's own streams run at the period
// asked for and keep their place. Devices are still listed by the PulseAudio server: a sink's or
// source's name there is its node's name on the graph.
//
// Only this file's .cpp includes PipeWire's headers. Threads: everything but the Client's
// RunPeriod and Xrun runs on the main thread; those run on the graph's real-time thread, Lost on
// PipeWire's loop thread.

#include <memory>
#include <string>
#include <vector>

namespace plugin {

class PipeWireStream {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    // One period: interleaved input (null without an input) in, interleaved output (null
    // without an output) out.
    virtual void RunPeriod(const float* input, float* output) noexcept = 0;
    // kAudioInputOverflow / kAudioOutputUnderflow bits for the next period.
    virtual void Xrun(unsigned bits) noexcept = 0;
    // The graph ended the stream or went away; said once.
    virtual void Lost(const std::string& text) noexcept = 0;
  };

  // One direction: the node's name and the PulseAudio channel positions the stream carries.
  struct Side {
    std::string node;
    std::vector<int> positions;
  };

  // A stream on the devices named (either may be null), stopped, or null with *why set when the
  // graph does not answer here or does not have those devices: the caller then uses the
  // PulseAudio server's own streams.
  static std::unique_ptr<PipeWireStream> Open(const Side* output, const Side* input,
                                              unsigned sampleRate, unsigned frames,
                                              const std::string& name, Client& client,
                                              std::string* why);
  virtual ~PipeWireStream() = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Frames between the input device and the output device, the round trip: the graph period in
  // which input arrives, the stream's own queue and what the graph reports for its devices.
  virtual unsigned LatencyFrames() = 0;
};

}  // namespace plugin
