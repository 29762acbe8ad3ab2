#pragma once
// The plug-in base of the standalone program: the main plug-in class derives from it. It owns
// the queues that the host's MIDI input thread fills and empties them on the audio thread
// before each block, hands the plug-in's MIDI output to the host's output port, and resizes
// the main window when the editor asks for a new size.
//
// Threads: the MIDI input thread only queues input. AppProcess runs on the audio thread; MIDI
// the plug-in sends from there, or from any thread but the main thread, is only queued, and
// the main thread passes it on in the order it was sent. The MIDI library is called on the
// main thread alone, so the host changes ports there without a lock.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/BlockProcessor.h"
#include "app/midi/HostMidiInput.h"
#include "app/midi/MidiAdapter.h"
#include "framework/Config.h"
#include "framework/IMidiMsg.h"
#include "framework/PluginAPIBase.h"
#include "framework/PluginProcessor.h"
#include "framework/SPSCQueue.h"
#include "framework/Timer.h"

namespace plugin {

class PluginAPPHost;

// What the host hands to the plug-in's constructor.
struct InstanceInfo {
  PluginAPPHost* mAPPHost = nullptr;  // not owned
};

class PluginAPP : public PluginAPIBase,
                  public PluginProcessor,
                  public MidiInputQueues,
                  public BlockProcessor {
 public:
  // Slots per input queue; one always stays free (32 short and 4 system-exclusive messages).
  static constexpr int kMidiInputSlots = 33;
  static constexpr int kSysExInputSlots = 5;
  // MIDI output waits at most this long for the main thread.
  static constexpr uint32_t kMidiOutputIntervalMs = 20;
  // What the audio thread may send between two main-thread flushes.
  static constexpr int kMidiOutputSlots = 257;
  static constexpr int kSysExOutputSlots = 17;

  PluginAPP(const InstanceInfo& info, const Config& config);
  ~PluginAPP() override;

  PluginAPPHost* GetAPPHost() const { return mAPPHost; }

  // audio thread: one block. One pointer per channel of nFrames samples; a list is null when
  // the stream has no channels of its kind (those channels then read silence or write
  // nowhere). Empties the MIDI input queue, then the SysEx input queue, then the editor's
  // MIDI queue into the processor, and runs ProcessBlock.
  void AppProcess(double** inputs, double** outputs, int nFrames) noexcept;

  // Any thread. False unless the plug-in sends MIDI and the host has an output port. On the
  // main thread (the one that constructed the plug-in) the message is sent at once, after
  // what was queued before. On the audio thread (inside AppProcess or the host's stream
  // callback) it is only queued, without a lock, false when the queue is full; on any other
  // thread it is queued under a lock, false when that queue is full.
  bool SendMidiMsg(const IMidiMsg& msg) override;
  // The same; a message without bytes is not sent, and when queued one longer than 512 bytes
  // is refused.
  bool SendSysEx(const ISysEx& msg) override;
  void SendSysexMsgFromUI(const ISysEx& msg) override { SendSysEx(msg); }

  // Main thread. False for the current size; otherwise resizes the main window through the
  // bound hook (when there is one), stores the size and returns true.
  bool EditorResize(int width, int height) override;
  // Main thread: the main window binds how its client area becomes width x height.
  void SetMainWindowResize(std::function<void(int width, int height)> resize);

  // Main thread: the host's MIDI output object, or null. The host sets it whenever it
  // creates, replaces or deletes that object; queued output goes to the output of the time
  // it is flushed.
  void SetMidiOutput(MidiOutputAdapter* output);
  // Main thread (does nothing on any other): sends what the audio thread queued, in the
  // order it was queued, then what other threads queued. A 20 ms timer calls it while the
  // plug-in sends MIDI.
  void FlushMidiOutput();

  // MIDI input thread.
  bool QueueMidiInput(const IMidiMsg& msg) noexcept override;
  bool QueueSysExInput(const unsigned char* bytes, std::size_t size) noexcept override;

  // Main thread: the host's stream stopped (why, in a sentence) or runs again (empty).
  virtual void OnAudioStatus(const std::string& stopped) { (void)stopped; }
  // Main thread: the audio system changed the running stream's period, and the host took it
  // as what plays (shown and saved).
  virtual void OnAudioPeriod(unsigned frames) { (void)frames; }
  // The readings move while the host's stream plays; otherwise the framework's tick may rest.
  bool NeedsIdleTicks() override;

  // audio thread: the host's stream drives AppProcess through this.
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    AppProcess(inputs, outputs, nFrames);
  }

 private:
  // One message the audio thread sent: a short one, or a mark for the next record of the
  // SysEx output queue. One queue of these keeps the order across both kinds.
  struct QueuedOutput {
    IMidiMsg mMsg;
    bool mIsSysEx;
  };

  bool IsMainThread() const { return std::this_thread::get_id() == mMainThread; }
  bool QueueFromOtherThread(const unsigned char* bytes, std::size_t size);

  PluginAPPHost* mAPPHost;
  const std::thread::id mMainThread = std::this_thread::get_id();
  SPSCQueue<IMidiMsg> mMidiInput;
  SPSCQueue<SysExData> mSysExInput;
  SPSCQueue<QueuedOutput> mMidiOutputQueue;
  SPSCQueue<SysExData> mSysExOutputQueue;
  // Messages of threads that are neither the main nor the audio thread.
  std::mutex mOtherOutputMutex;
  std::vector<std::vector<unsigned char>> mOtherOutput;
  std::atomic<MidiOutputAdapter*> mMidiOutput{nullptr};
  std::function<void(int width, int height)> mMainWindowResize;
  // Last, so that it stops before the queues go.
  std::unique_ptr<Timer> mMidiOutputTimer;
};

}  // namespace plugin
