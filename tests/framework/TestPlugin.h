/*
 * Gives the framework tests a plug-in that runs without a host or an editor. MakeTestConfig
 * supplies the config that both base classes are built from, and tests then initialise the
 * parameters themselves. Calls from the framework arrive in the overrides, which add a line of
 * text to `log` or a copy of the message to `sentMidi` or `sentSysEx`, so a test can check what
 * happened and in which order. The public flags and the `onIdle` hook steer what the overrides
 * answer, and can be changed while a test runs.
 */
#pragma once
// A small plug-in on the framework bases, shaped like the standalone wrapper: it records what
// the framework asks of it and exposes the wrapper's side of the queues.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/PluginAPIBase.h"
#include "framework/PluginProcessor.h"

namespace stompforge_test {

inline plugin::Config MakeTestConfig(int nParams = 3, int nPresets = 1,
                                     bool hasStateChunks = false) {
  plugin::Config config;
  config.nParams = nParams;
  config.nPresets = nPresets;
  config.channelIOStr = "1-1";
  config.pluginName = "Test Plug";
  config.productName = "Test Product";
  config.mfrName = "Test Maker";
  config.vendorVersion = 0x00010006;
  config.uniqueID = 0x54737450;  // 'TstP'
  config.mfrID = 0x4D616B72;     // 'Makr'
  config.hasStateChunks = hasStateChunks;
  config.hasUI = true;
  config.editorWidth = 800;
  config.editorHeight = 600;
  config.minWidth = 900;
  config.maxWidth = 400;
  config.minHeight = 300;
  config.maxHeight = 1200;
  config.bundleID = "com.example.test";
  return config;
}

// The members have no locking, so a test that uses several threads must keep the calls that log on
// one of them.
class TestPlugin : public plugin::PluginAPIBase, public plugin::PluginProcessor {
 public:
  explicit TestPlugin(const plugin::Config& config = MakeTestConfig())
      : PluginAPIBase(config, plugin::kAPIAPP), PluginProcessor(config, plugin::kAPIAPP) {}

  // What the standalone wrapper provides.
  bool SendMidiMsg(const plugin::IMidiMsg& msg) override {
    sentMidi.push_back(msg);
    return true;
  }
  bool EditorResize(int width, int height) override {
    // Reports false for an unchanged size, so a caller can tell a real resize from a repeated
    // request.
    if (width == GetEditorWidth() && height == GetEditorHeight()) return false;
    SetEditorSize(width, height);
    return true;
  }
  void SendSysexMsgFromUI(const plugin::ISysEx& msg) override {
    // Copies the bytes, as `msg` just points at data that may be gone by the time a test looks.
    sentSysEx.emplace_back(msg.mData, msg.mData + msg.mSize);
  }

  // A state with a magic in front, so foreign chunks are refused.
  bool SerializeState(plugin::IByteChunk& chunk) const override {
    if (!useOwnState) return PluginAPIBase::SerializeState(chunk);
    // The magic goes first, with its length, so three parameters give 4 + 4 + 24 = 32 bytes.
    chunk.PutStr("TPLG");
    return SerializeParams(chunk);
  }
  int UnserializeState(const plugin::IByteChunk& chunk, int startPos) override {
    if (!useOwnState) return PluginAPIBase::UnserializeState(chunk, startPos);
    UtilString magic;
    const int pos = chunk.GetStr(magic, startPos);
    // A negative position means that no string could be read, so it is tested before the text.
    // Returning -1 here leaves the parameters untouched; otherwise reading goes on right after the
    // magic.
    if (pos < 0 || std::string(magic.Get()) != "TPLG") return -1;
    return UnserializeParams(chunk, pos);
  }

  // Events.
  void OnParamChange(int paramIdx) override { Log("change " + std::to_string(paramIdx)); }
  void OnParamChangeUI(int paramIdx, plugin::EParamSource source) override {
    Log("changeUI " + std::to_string(paramIdx) + " " + std::to_string(source));
  }
  bool OnIdle() override {
    Log("idle");
    // Runs before `idleFindsWork` is read, so the hook can still decide the result of this same
    // tick.
    if (onIdle) onIdle();
    return idleFindsWork;
  }
  bool NeedsIdleTicks() override { return needsIdleTicks; }
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override {
    const auto* bytes = static_cast<const char*>(data);
    // The data is logged by its length and may hold zero bytes; a null pointer is logged as "null"
    // whatever the size says.
    Log("message " + std::to_string(msgTag) + " " + std::to_string(ctrlTag) + " " +
        std::to_string(dataSize) + " [" + (bytes ? std::string(bytes, dataSize) : "null") + "]");
    return true;
  }
  bool OnKeyDown(const plugin::IKeyPress& key) override {
    Log(KeyText("keydown", key));
    return false;
  }
  bool OnKeyUp(const plugin::IKeyPress& key) override {
    Log(KeyText("keyup", key));
    return false;
  }
  void BeginInformHostOfParamChange(int paramIdx) override {
    Log("begin " + std::to_string(paramIdx));
  }
  void EndInformHostOfParamChange(int paramIdx) override { Log("end " + std::to_string(paramIdx)); }
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    // std::to_string prints six decimals, so 0.5 is logged as "0.500000".
    Log("inform " + std::to_string(paramIdx) + " " + std::to_string(normalizedValue));
  }
  void OnSysexMsgUI(const plugin::ISysEx& msg) override {
    Log("sysexUI " + std::to_string(msg.mSize));
  }
  void OnHostIdentified() override { Log("host identified"); }
  void HostSpecificInit() override { Log("host init"); }
  void InformHostOfPresetChange() override { Log("preset change"); }

  // The wrapper's side of the queues.
  using PluginAPIBase::EditorMidiQueue;
  using PluginAPIBase::EditorSysExQueue;
  using PluginAPIBase::ProcessorMidiQueue;
  using PluginAPIBase::ProcessorSysExQueue;

  void Log(std::string line) { log.push_back(std::move(line)); }

  bool useOwnState = false;
  std::function<void()> onIdle;
  bool idleFindsWork = false;
  bool needsIdleTicks = false;
  std::vector<std::string> log;
  std::vector<plugin::IMidiMsg> sentMidi;
  std::vector<std::vector<uint8_t>> sentSysEx;

 private:
  static std::string KeyText(const char* what, const plugin::IKeyPress& key) {
    // Shift, Ctrl and Alt each have a fixed place: key 65 with text "a" and Shift held gives
    // "keydown 65 [a] S--".
    return std::string(what) + " " + std::to_string(key.mVK) + " [" + key.mText + "] " +
           (key.mShift ? "S" : "-") + (key.mCtrl ? "C" : "-") + (key.mAlt ? "A" : "-");
  }
};

}  // namespace stompforge_test
