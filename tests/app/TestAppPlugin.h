#pragma once
// A small plug-in on the standalone wrapper. What reaches its processor is kept in arrays
// sized up front, so recording stays free of allocations on the audio thread. Its block
// writes input 0 times (c + 1) to output c, so the host's buffers show that it ran.

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/AudioThread.h"
#include "app/midi/MidiAdapter.h"
#include "app/PluginAPP.h"

namespace plugin::test {

inline Config MakeAppTestConfig(bool doesMidiOut = true, int plugType = 0) {
  Config config;
  config.channelIOStr = "1-2";
  config.pluginName = "App Test";
  config.vendorVersion = 0x00010006;
  config.doesMidiIn = true;
  config.doesMidiOut = doesMidiOut;
  config.plugType = plugType;
  config.hasUI = true;
  config.editorWidth = 800;
  config.editorHeight = 600;
  return config;
}

class TestAppPlugin final : public PluginAPP {
 public:
  static constexpr int kMaxEvents = 4096;
  static constexpr int kPoolBytes = 1 << 16;

  // One message as the processor saw it; SysEx bytes are kept in the pool while it has room.
  struct Event {
    bool isSysEx = false;
    IMidiMsg msg;
    int size = 0;
    int poolStart = -1;
  };

  explicit TestAppPlugin(const Config& config = MakeAppTestConfig())
      : PluginAPP(InstanceInfo{}, config) {}
  TestAppPlugin(const InstanceInfo& info, const Config& config) : PluginAPP(info, config) {}

  void ProcessMidiMsg(const IMidiMsg& msg) override {
    Record(Event{false, msg, 3, -1});
    if (passThrough) PluginAPP::ProcessMidiMsg(msg);
  }
  void ProcessSysEx(const ISysEx& msg) override {
    Event event{true, {}, msg.mSize, -1};
    if (poolUsed + msg.mSize <= kPoolBytes) {
      std::memcpy(pool.data() + poolUsed, msg.mData, static_cast<std::size_t>(msg.mSize));
      event.poolStart = poolUsed;
      poolUsed += msg.mSize;
    }
    Record(event);
    if (passThrough) SendSysEx(msg);
  }
  void OnAudioStatus(const std::string& stopped) override { audioStatuses.push_back(stopped); }
  void OnAudioPeriod(unsigned frames) override { audioPeriods.push_back(frames); }
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    blocks.fetch_add(1, std::memory_order_relaxed);
    lastFrames = nFrames;
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[0][i] * (c + 1);
  }

  std::vector<unsigned char> SysExBytes(const Event& event) const {
    if (event.poolStart < 0) return {};
    return {pool.begin() + event.poolStart, pool.begin() + event.poolStart + event.size};
  }

  using PluginAPIBase::EditorMidiQueue;
  using PluginAPIBase::ProcessorMidiQueue;
  using PluginAPIBase::ProcessorSysExQueue;

  bool passThrough = false;
  // What the host told of its stream: why it stopped, or empty when it runs again.
  std::vector<std::string> audioStatuses;
  // The periods the host took as what plays, as it told them.
  std::vector<unsigned> audioPeriods;
  std::atomic<long> blocks{0};
  int lastFrames = 0;
  int nEvents = 0;
  // nEvents for another thread: the events below it are recorded.
  std::atomic<int> eventsRecorded{0};
  std::array<Event, kMaxEvents> events{};

 private:
  void Record(const Event& event) {
    if (nEvents < kMaxEvents) events[static_cast<std::size_t>(nEvents++)] = event;
    eventsRecorded.store(nEvents, std::memory_order_release);
  }

  int poolUsed = 0;
  std::array<unsigned char, kPoolBytes> pool{};
};

// The host's MIDI output port: records what is sent and whether a send came from inside the
// audio callback.
class FakeMidiOutput final : public MidiOutputAdapter {
 public:
  std::string getApiDisplayName() override { return "Fake"; }
  unsigned getPortCount() override { return 1; }
  std::string getPortName(unsigned) override { return "Fake Port"; }
  bool openPort(unsigned, const std::string&) override { return true; }
  bool openVirtualPort(const std::string&) override { return true; }
  void closePort() override {}
  bool isPortOpen() override { return true; }
  std::string getErrorText() override { return {}; }
  bool sendMessage(const unsigned char* bytes, std::size_t size) override {
    if (IsAudioThread()) ++sentOnAudioThread;
    if (std::this_thread::get_id() != mainThread) ++sentOffMainThread;
    sent.emplace_back(bytes, bytes + size);
    return true;
  }

  std::vector<std::vector<unsigned char>> sent;
  int sentOnAudioThread = 0;
  int sentOffMainThread = 0;
  const std::thread::id mainThread = std::this_thread::get_id();
};

}  // namespace plugin::test
