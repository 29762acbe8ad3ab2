#pragma once
// The layer of the plug-in object that joins the editor side to a plug-in API wrapper: it
// copies the plug-in configuration, identifies the host, owns the framework's timer and
// the five lock-free queues that carry parameter values, MIDI and system-exclusive messages
// between the main thread and the audio thread, and implements the editor delegate's
// user-interface-to-plug-in operations.
//
// Threads: everything runs on the main thread except the queue sides named below. No mutex:
// each queue has exactly one pushing and one popping thread.

#include <cstdint>
#include <memory>

#include "framework/Config.h"
#include "framework/EAPI.h"
#include "framework/PluginBase.h"
#include "framework/SPSCQueue.h"
#include "framework/Timer.h"
#include "framework/UtilString.h"

namespace plugin {

// A parameter value on its way from the host's thread to the page.
struct ParamTuple {
  int32_t mIdx = 0;
  double mValue = 0.0;  // plain
};

class PluginAPIBase : public PluginBase {
 public:
  // The tick while something moves: readings faster than about 30 a second are not seen.
  static constexpr uint32_t kTimerIntervalMs = 33;
  // The tick while nothing has for a while but readings may still move (NeedsIdleTicks);
  // WakeTimer brings a tick at once.
  static constexpr uint32_t kIdleTimerIntervalMs = 250;
  // Ticks without work before the timer slows to the idle interval, or rests.
  static constexpr int kQuietTicksBeforeIdle = 8;
  // Slots per queue; one slot always stays free.
  static constexpr int kParamQueueSlots = 513;
  static constexpr int kMidiQueueSlots = 33;
  static constexpr int kSysExQueueSlots = 5;

  PluginAPIBase(Config config, EAPI plugAPI);
  ~PluginAPIBase() override;

  // Starts the timer that calls OnTimer, replacing any earlier one.
  void CreateTimer();
  // Any thread but the audio thread: the next tick comes at once. For work queued while the
  // timer may be idle or resting.
  void WakeTimer();
  // Stores the host's name, finds its id in the host table (by lower-case substring, 0 when
  // none matches), stores id and version, then calls HostSpecificInit and OnHostIdentified.
  void SetHost(const char* host, int version);
  const char* GetHostName() const { return mHostName.Get(); }
  bool HasUI() const { return mHasUI; }
  bool GetHostResizeEnabled() const { return mHostResize; }

  // Forwards the queued parameter values, processor MIDI and processor SysEx to the page, in
  // that order, each queue until it is empty, then calls OnIdle. A tick that starts while
  // another is still running (a nested main loop in a modal dialog) does nothing. After
  // kQuietTicksBeforeIdle ticks in which neither found work the timer slows to the idle
  // interval, and the first that finds some brings it back; while NeedsIdleTicks is false it
  // rests instead, ticking again only when woken.
  void OnTimer();

  // Editor delegate, user interface to plug-in.
  void DirtyParametersFromUI() override;
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
    BeginInformHostOfParamChange(paramIdx);
  }
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override {
    EndInformHostOfParamChange(paramIdx);
  }
  bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) override;
  void SendMidiMsgFromUI(const IMidiMsg& msg) override { DeferMidiMsg(msg); }
  void SendSysexMsgFromUI(const ISysEx& msg) override { DeferSysexMsg(msg); }
  void SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data) override {
    OnMessage(msgTag, ctrlTag, dataSize, data);
  }
  // Queued for the audio thread; dropped when the queue is full.
  void DeferMidiMsg(const IMidiMsg& msg) override;
  // Queued for the audio thread; dropped (and logged) when longer than 512 bytes or when the
  // queue is full.
  void DeferSysexMsg(const ISysEx& msg) override;

  // SetNormalized on the parameter, InformHostOfParamChange, then OnParamChange(kUI). An index
  // outside the parameter list is ignored.
  void SetParameterValue(int paramIdx, double normalizedValue);

  // True when every parameter's value equals the float at startPos + index (startPos counts
  // 64-bit floats) to within 1e-5 as 32-bit floats.
  virtual bool CompareState(const uint8_t* state, int startPos) const;
  virtual bool OnHostRequestingAboutBox() { return false; }
  virtual bool OnHostRequestingProductHelp() { return false; }
  virtual bool OnHostRequestingPreferences() { return false; }
  virtual void OnHostIdentified() {}
  // Parameters 0 to count - 1 when there are more than count.
  virtual void OnHostRequestingImportantParameters(int count, UtilTypedBuf<int>& results);
  virtual bool OnHostRequestingSupportedViewConfiguration(int width, int height) {
    return width + height == 0;
  }
  virtual void OnHostSelectedViewConfiguration(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual bool GetMidiNoteText(int noteNumber, char* text) const;
  virtual void* GetAAXViewInterface() { return nullptr; }
  // Main thread, at the end of every timer tick. True when it found work or expects some soon
  // (readings that move): the timer then keeps its busy interval.
  virtual bool OnIdle() { return false; }
  // Main thread: whether OnIdle may find work that no WakeTimer announces, such as the readings
  // of a running audio stream. While false, an idle timer rests.
  virtual bool NeedsIdleTicks() { return false; }
  virtual void GetTrackColor(int& r, int& g, int& b) { r = g = b = 0; }
  virtual void GetTrackName(UtilString& name) { (void)name; }
  virtual int GetTrackIndex() { return 0; }
  virtual void GetTrackNamespace(UtilString& name) { (void)name; }
  virtual int GetTrackNamespaceIndex() { return 0; }
  // The thread the wrapper uses for host parameter changes. Queues the plain value for the
  // page; dropped when the queue is full or the index is outside the parameter list.
  virtual void SendParameterValueFromAPI(int paramIdx, double value, bool normalized);
  virtual void HostSpecificInit() {}
  virtual bool EditorResize(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) {
    (void)paramIdx;
    (void)normalizedValue;
  }
  virtual void TransmitMidiMsgFromProcessor(const IMidiMsg& msg) { (void)msg; }
  virtual void TransmitSysExDataFromProcessor(const SysExData& data) { (void)data; }

 protected:
  // Audio side of the wrapper: pops what the editor deferred, pushes what the processor
  // received for the page.
  SPSCQueue<IMidiMsg>& EditorMidiQueue() { return mMidiMsgsFromEditor; }
  SPSCQueue<SysExData>& EditorSysExQueue() { return mSysExDataFromEditor; }
  SPSCQueue<IMidiMsg>& ProcessorMidiQueue() { return mMidiMsgsFromProcessor; }
  SPSCQueue<SysExData>& ProcessorSysExQueue() { return mSysExDataFromProcessor; }

 private:
  bool mHasUI;
  bool mHostResize;
  UtilString mHostName;
  std::unique_ptr<Timer> mTimer;
  bool mIsInTimer = false;
  int mQuietTicks = 0;
  SPSCQueue<ParamTuple> mParamChangeFromProcessor;
  SPSCQueue<IMidiMsg> mMidiMsgsFromEditor;
  SPSCQueue<IMidiMsg> mMidiMsgsFromProcessor;
  SPSCQueue<SysExData> mSysExDataFromEditor;
  SPSCQueue<SysExData> mSysExDataFromProcessor;
};

}  // namespace plugin
