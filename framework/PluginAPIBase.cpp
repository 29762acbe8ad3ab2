/*
 * Connects host, processor and editor around a set of queues and one timer. Parameter, MIDI and
 * system-exclusive messages for the editor wait in the FromProcessor queues until OnTimer sends
 * them on; messages from the editor wait in the FromEditor queues. Changes made in the editor take
 * the direct way through SetParameterValue, which updates the parameter and tells the host. The
 * constructor sizes the queues, CreateTimer starts the ticks, and the destructor stops them before
 * the queues go.
 */
#include "framework/PluginAPIBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace plugin {
namespace {

// Host names by the text their lower-case name contains; the first match wins, so longer
// names that contain shorter ones come first.
struct HostName {
  const char* text;
  int id;
};

// "WaveLab Elements 11" becomes lower case and matches "wavelab elements", giving 32; with
// "wavelab" placed first it would give 31. A new entry must therefore stand before any shorter
// text it contains.
constexpr HostName kHostNames[] = {
    {"zurevu", 1},         {"protools", 2},
    {"cubase", 3},         {"nuendo", 4},
    {"cakewalk", 5},       {"vegas", 6},
    {"fruity", 7},         {"samplitude", 8},
    {"live", 9},           {"tracktion", 10},
    {"ntracks", 11},       {"melodyne", 12},
    {"vstmanlib", 13},     {"aulab", 14},
    {"forte", 15},         {"chainer", 16},
    {"audition", 17},      {"orion", 18},
    {"bias", 19},          {"sawstudio", 20},
    {"logic", 21},         {"garageband", 22},
    {"digital", 23},       {"audiomulch", 25},
    {"presonus", 26},      {"vst3plugintesthost", 27},
    {"ardour", 28},        {"renoise", 29},
    {"openmpt", 30},       {"wavelab elements", 32},
    {"wavelab", 31},       {"twistedwave", 33},
    {"bitwig studio", 34}, {"reason", 36},
    {"gwvst", 37},         {"waveform", 38},
    {"audacity", 39},      {"acoustica", 40},
    {"plugindoctor", 41},  {"izotope rx", 42},
    {"savihost", 43},      {"blue cat's vst host", 44},
    {"mixbus", 45},        {"standalone", 24},
    {"www", 35},
};

int FindHostID(const char* host) {
  // The whole name is matched, however long.
  std::string lower = host ? host : "";
  // tolower is undefined for negative values, so bytes above 127 must pass through as unsigned
  // char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const HostName& name : kHostNames) {
    if (lower.find(name.text) != std::string::npos) return name.id;
  }
  // 0 stands for a host that no entry matches, including a null or empty name.
  return 0;
}

}  // namespace

PluginAPIBase::PluginAPIBase(Config config, EAPI plugAPI)
    : PluginBase(config.nParams, config.nPresets),
      mHasUI(config.hasUI),
      mHostResize(config.hostCanResize) {
  mPluginName.Set(config.pluginName.c_str(), 128);
  mProductName.Set(config.productName.c_str(), 128);
  mMfrName.Set(config.mfrName.c_str(), 128);
  mVersion = static_cast<uint32_t>(config.vendorVersion);
  mUniqueID = config.uniqueID;
  mMfrID = config.mfrID;
  mStateChunks = config.hasStateChunks;
  mAPI = plugAPI;
  mBundleID.Set(config.bundleID.c_str());
  mAppGroupID.Set(config.appGroupID.c_str());
  SetEditorSize(config.editorWidth, config.editorHeight);
  SetSizeConstraints(config.minWidth, config.maxWidth, config.minHeight, config.maxHeight);

  // The queues get their slots here, before CreateTimer can start a tick that reads them.
  mParamChangeFromProcessor.Resize(kParamQueueSlots);
  mMidiMsgsFromEditor.Resize(kMidiQueueSlots);
  mMidiMsgsFromProcessor.Resize(kMidiQueueSlots);
  mSysExDataFromEditor.Resize(kSysExQueueSlots);
  mSysExDataFromProcessor.Resize(kSysExQueueSlots);
}

PluginAPIBase::~PluginAPIBase() {
  // No tick may see the queues after they are freed.
  if (mTimer) mTimer->Stop();
  mParamChangeFromProcessor.Free();
  mMidiMsgsFromEditor.Free();
  mMidiMsgsFromProcessor.Free();
  mSysExDataFromEditor.Free();
  mSysExDataFromProcessor.Free();
  mTimer.reset();
}

void PluginAPIBase::CreateTimer() {
  mQuietTicks = 0;
  mTimer = Timer::Create([this](Timer&) { OnTimer(); }, kTimerIntervalMs);
}

// OnTimer may have suspended the timer, so whoever brings new work calls this to get ticks again.
// Without a timer it does nothing.
void PluginAPIBase::WakeTimer() {
  if (mTimer) mTimer->Wake();
}

void PluginAPIBase::SetHost(const char* host, int version) {
  mHostName.Set(host);
  // The name, ID and version are all stored before the two hooks run, so the hooks can rely on
  // them.
  mHostID = FindHostID(host);
  mHostVersion = static_cast<uint32_t>(version);
  HostSpecificInit();
  OnHostIdentified();
}

void PluginAPIBase::OnTimer() {
  // A handler called below may cause another tick before it returns; the flag makes that inner
  // call leave at once, so the queues are not drained by two nested loops.
  if (mIsInTimer) return;
  mIsInTimer = true;
  // The destructor clears the flag on each way out, including the early returns below.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{mIsInTimer};

  bool worked = false;
  ParamTuple change;
  while (mParamChangeFromProcessor.Pop(change)) {
    // false marks the value as not normalized, which matches what SendParameterValueFromAPI puts
    // in the queue.
    SendParameterValueFromDelegate(change.mIdx, change.mValue, false);
    worked = true;
  }
  IMidiMsg msg;
  while (mMidiMsgsFromProcessor.Pop(msg)) {
    SendMidiMsgFromDelegate(msg);
    worked = true;
  }
  SysExData data;
  while (mSysExDataFromProcessor.Pop(data)) {
    SendSysexMsgFromDelegate(ISysEx(data.mOffset, data.mData, data.mSize));
    worked = true;
  }
  // The |= operator does not short-circuit, so OnIdle runs even when the queues already gave work.
  worked |= OnIdle();
  if (!mTimer) return;
  if (worked) {
    // The interval was slowed only if the count had reached its limit, so only then does it need
    // to be restored.
    if (mQuietTicks >= kQuietTicksBeforeIdle) mTimer->SetInterval(kTimerIntervalMs);
    mQuietTicks = 0;
    return;
  }
  // Nothing moving: a few ticks a second notice readings that start; with none to expect, the
  // main thread sleeps until work is announced.
  if (mQuietTicks < kQuietTicksBeforeIdle && ++mQuietTicks == kQuietTicksBeforeIdle)
    mTimer->SetInterval(kIdleTimerIntervalMs);
  // The count stays at its limit during a suspension, so the first tick with work after a wake
  // brings back the fast interval. NeedsIdleTicks is asked on each further quiet tick, so the
  // timer can still be suspended later.
  if (mQuietTicks == kQuietTicksBeforeIdle && !NeedsIdleTicks()) mTimer->Suspend();
}

void PluginAPIBase::DirtyParametersFromUI() {
  for (int i = 0; i < NParams(); ++i) InformHostOfParamChange(i, GetParam(i)->GetNormalized());
}

void PluginAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  SetParameterValue(paramIdx, normalizedValue);
  // SetParameterValue has by now informed the host and run OnParamChange. Setting the value again
  // makes OnParamChangeUI see the editor's value even if one of those changed it.
  param->SetNormalized(normalizedValue);
  OnParamChangeUI(paramIdx, kUI);
}

bool PluginAPIBase::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
  return needsPlatformResize ? EditorResize(width, height) : true;
}

void PluginAPIBase::DeferMidiMsg(const IMidiMsg& msg) {
  mMidiMsgsFromEditor.Push(msg);
}

void PluginAPIBase::DeferSysexMsg(const ISysEx& msg) {
  // The size is checked before the copy because it sets how many bytes memcpy writes into the
  // queue entry. The negative test comes first, since a negative size would turn into a huge
  // size_t.
  if (msg.mSize < 0 || static_cast<size_t>(msg.mSize) > kMaxSysExBytes) {
    std::fprintf(stderr, "Stompforge: a system-exclusive message of %d bytes was dropped\n",
                 msg.mSize);
    return;
  }
  SysExData data;
  data.mOffset = msg.mOffset;
  data.mSize = msg.mSize;
  if (msg.mData) std::memcpy(data.mData, msg.mData, static_cast<size_t>(msg.mSize));
  mSysExDataFromEditor.Push(data);
}

void PluginAPIBase::SetParameterValue(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  // The parameter takes its new value before the host and OnParamChange hear of it, so both can
  // read it back from the parameter.
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, normalizedValue);
  OnParamChange(paramIdx, kUI, -1);
}

// Compares plain parameter values, not normalized ones, with doubles stored in parameter order.
// startPos counts doubles, not bytes: with startPos 2, parameter 1 is read at byte 24. The caller
// must supply startPos + NParams() doubles.
bool PluginAPIBase::CompareState(const uint8_t* state, int startPos) const {
  for (int i = 0; i < NParams(); ++i) {
    double stored = 0.0;
    // memcpy is used because the state bytes need not be aligned for a double.
    std::memcpy(&stored, state + (static_cast<size_t>(startPos) + i) * sizeof(double),
                sizeof(double));
    const float difference = static_cast<float>(GetParam(i)->Value()) - static_cast<float>(stored);
    // Written as a negated "less than" so that a NaN difference counts as a mismatch; a plain ">="
    // test would let it pass as equal.
    if (!(std::fabs(difference) < 1e-5f)) return false;
  }
  return true;
}

void PluginAPIBase::OnHostRequestingImportantParameters(int count, UtilTypedBuf<int>& results) {
  // Adds nothing unless there are more parameters than asked for: a count of 8 gives indices 0 to
  // 7 with 9 parameters, but none with 8.
  if (count < 1 || NParams() <= count) return;
  for (int i = 0; i < count; ++i) results.Add(i);
}

// This version has no note names: it returns false and leaves an empty text, so the buffer needs
// room for at least one character.
bool PluginAPIBase::GetMidiNoteText(int noteNumber, char* text) const {
  (void)noteNumber;
  if (text) text[0] = '\0';
  return false;
}

void PluginAPIBase::SendParameterValueFromAPI(int paramIdx, double value, bool normalized) {
  const IParam* param = GetParam(paramIdx);
  if (!param) return;
  // The queue carries plain values, so a normalized one is converted before it is pushed. The
  // parameter itself is not changed here; OnTimer later passes the value on.
  if (normalized) value = param->FromNormalized(value);
  mParamChangeFromProcessor.Push(ParamTuple{paramIdx, value});
}

}  // namespace plugin
