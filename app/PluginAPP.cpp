/*
 * Joins the plug-in to the standalone host's audio blocks and MIDI ports. Incoming messages wait
 * in queues until AppProcess drains them ahead of the block's processing. Outgoing ones take a
 * path chosen by the sending thread: the main thread sends at once, the audio thread fills queues,
 * and other threads fill a list under a mutex. FlushMidiOutput, run by a timer and before each
 * direct send, empties both on the main thread.
 */
#include "app/PluginAPP.h"

#include <cstring>
#include <utility>

#include "app/audio/AudioThread.h"
#include "app/PluginAPPHost.h"
#include "framework/EAPI.h"

namespace plugin {
namespace {

constexpr int kInstrumentPlugType = 1;
constexpr int kStartBlockSize = 512;

// Copies a message into a queue record; false when it has no bytes or does not fit.
bool ToRecord(const unsigned char* bytes, std::size_t size, int offset,
              SysExData& record) noexcept {
  // The size is checked before the cast and the copy, so neither can exceed the record's fixed
  // buffer.
  if (!bytes || size == 0 || size > kMaxSysExBytes) return false;
  record.mOffset = offset;
  record.mSize = static_cast<int32_t>(size);
  std::memcpy(record.mData, bytes, size);
  return true;
}

}  // namespace

PluginAPP::PluginAPP(const InstanceInfo& info, const Config& config)
    : PluginAPIBase(config, kAPIAPP), PluginProcessor(config, kAPIAPP), mAPPHost(info.mAPPHost) {
  mMidiInput.Resize(kMidiInputSlots);
  mSysExInput.Resize(kSysExInputSlots);
  mMidiOutputQueue.Resize(kMidiOutputSlots);
  mSysExOutputQueue.Resize(kSysExOutputSlots);
  SetChannelConnections(kInput, 0, MaxNChannels(kInput), true);
  SetChannelConnections(kOutput, 0, MaxNChannels(kOutput), true);
  SetBlockSize(kStartBlockSize);
  CreateTimer();
  if (DoesMIDIOut())
    mMidiOutputTimer = Timer::Create([this](Timer&) { FlushMidiOutput(); }, kMidiOutputIntervalMs);
}

// The timer's callback captures this and reads the output queues, so it must go before the members
// do.
PluginAPP::~PluginAPP() {
  mMidiOutputTimer.reset();
}

bool PluginAPP::NeedsIdleTicks() {
  return mAPPHost && mAPPHost->IsPlaying();
}

void PluginAPP::AppProcess(double** inputs, double** outputs, int nFrames) noexcept {
  // Whatever the plug-in sends from here is only queued.
  AudioThreadScope audioThread;
  const int nIns = MaxNChannels(kInput);
  const int nOuts = MaxNChannels(kOutput);
  SetChannelConnections(kInput, 0, nIns, inputs && GetPlugType() != kInstrumentPlugType);
  SetChannelConnections(kOutput, 0, nOuts, outputs != nullptr);
  // The frames the host's pointers hold, not the block size: a block size left larger than
  // the host's blocks must not make the plug-in run past their end.
  if (inputs) AttachBuffers(kInput, 0, nIns, inputs, nFrames);
  if (outputs) AttachBuffers(kOutput, 0, nOuts, outputs, nFrames);

  // Drained before ProcessBuffers, so the plug-in sees these messages ahead of the block they
  // arrived for.
  IMidiMsg msg;
  while (mMidiInput.Pop(msg)) {
    ProcessMidiMsg(msg);
    ProcessorMidiQueue().Push(msg);
  }
  SysExData record;
  while (mSysExInput.Pop(record)) {
    ProcessSysEx(ISysEx(record.mOffset, record.mData, record.mSize));
    ProcessorSysExQueue().Push(record);
  }
  while (EditorMidiQueue().Pop(msg)) ProcessMidiMsg(msg);

  ProcessBuffers(0.0, nFrames);
}

// True means sent only on the main thread; elsewhere it means queued, and a later flush does the
// sending.
bool PluginAPP::SendMidiMsg(const IMidiMsg& msg) {
  MidiOutputAdapter* output = mMidiOutput.load(std::memory_order_acquire);
  if (!DoesMIDIOut() || !output) return false;
  if (IsAudioThread()) return mMidiOutputQueue.Push({msg, false});
  const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
  if (!IsMainThread()) return QueueFromOtherThread(bytes, sizeof bytes);
  // Messages queued earlier go out first, so this one does not overtake them.
  FlushMidiOutput();
  return output->sendMessage(bytes, sizeof bytes);
}

bool PluginAPP::SendSysEx(const ISysEx& msg) {
  MidiOutputAdapter* output = mMidiOutput.load(std::memory_order_acquire);
  if (!DoesMIDIOut() || !output || !msg.mData || msg.mSize <= 0) return false;
  const auto size = static_cast<std::size_t>(msg.mSize);
  if (IsAudioThread()) {
    // Room in both queues first: the main thread only ever makes more, and a record without
    // its mark would be sent with the next SysEx's place in the order.
    SysExData record;
    if (mSysExOutputQueue.ElementsAvailable() >= mSysExOutputQueue.Capacity() ||
        mMidiOutputQueue.ElementsAvailable() >= mMidiOutputQueue.Capacity() ||
        !ToRecord(msg.mData, size, msg.mOffset, record))
      return false;
    // The record goes in before its mark, so a flush that meets the mark finds the record. A note,
    // a SysEx and a note queue the flags false, true, false, and are sent in that order.
    return mSysExOutputQueue.Push(record) && mMidiOutputQueue.Push({IMidiMsg(), true});
  }
  // Only queued SysEx is held to kMaxSysExBytes; the main thread's direct send below has no such
  // limit.
  if (!IsMainThread()) return size <= kMaxSysExBytes && QueueFromOtherThread(msg.mData, size);
  FlushMidiOutput();
  return output->sendMessage(msg.mData, size);
}

bool PluginAPP::QueueFromOtherThread(const unsigned char* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mOtherOutputMutex);
  // Bounds the list while no flush runs; once it is full, new messages are refused and the older
  // ones kept.
  if (mOtherOutput.size() >= static_cast<std::size_t>(kMidiOutputSlots - 1)) return false;
  mOtherOutput.emplace_back(bytes, bytes + size);
  return true;
}

bool PluginAPP::EditorResize(int width, int height) {
  if (width == GetEditorWidth() && height == GetEditorHeight()) return false;
  // Runs before the new size is stored, so during this call GetEditorWidth and GetEditorHeight
  // still give the old one.
  if (mMainWindowResize) mMainWindowResize(width, height);
  SetEditorSize(width, height);
  return true;
}

void PluginAPP::SetMainWindowResize(std::function<void(int width, int height)> resize) {
  mMainWindowResize = std::move(resize);
}

void PluginAPP::SetMidiOutput(MidiOutputAdapter* output) {
  // The release pairs with the acquire loads in the senders. Only the pointer is kept, and nothing
  // here deletes the adapter.
  mMidiOutput.store(output, std::memory_order_release);
}

void PluginAPP::FlushMidiOutput() {
  if (!IsMainThread()) return;
  MidiOutputAdapter* output = mMidiOutput.load(std::memory_order_acquire);
  // Without an output port the queued messages are dropped all the same.
  QueuedOutput queued;
  while (mMidiOutputQueue.Pop(queued)) {
    if (queued.mIsSysEx) {
      SysExData record;
      // Pop comes before the port test, so a record is used up with its mark even without a port,
      // and later marks still match their records.
      if (mSysExOutputQueue.Pop(record) && output)
        output->sendMessage(record.mData, static_cast<std::size_t>(record.mSize));
    } else if (output) {
      const unsigned char bytes[3] = {queued.mMsg.mStatus, queued.mMsg.mData1, queued.mMsg.mData2};
      output->sendMessage(bytes, sizeof bytes);
    }
  }
  std::vector<std::vector<unsigned char>> others;
  {
    std::lock_guard<std::mutex> lock(mOtherOutputMutex);
    // Swapping keeps the lock short: other threads can queue again while the sends below run
    // without the mutex.
    others.swap(mOtherOutput);
  }
  for (const std::vector<unsigned char>& bytes : others)
    if (output) output->sendMessage(bytes.data(), bytes.size());
}

bool PluginAPP::QueueMidiInput(const IMidiMsg& msg) noexcept {
  return mMidiInput.Push(msg);
}

bool PluginAPP::QueueSysExInput(const unsigned char* bytes, std::size_t size) noexcept {
  SysExData record;
  // Offset 0 places the SysEx at the start of whichever block drains it.
  return ToRecord(bytes, size, 0, record) && mSysExInput.Push(record);
}

}  // namespace plugin
