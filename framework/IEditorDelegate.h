#pragma once
// The interface between the user interface and the plug-in: it owns the parameters and the
// editor's size limits, opens and closes the editor, and carries parameter changes, MIDI and
// arbitrary messages in both directions, announcing them to overridable On... events.
// Main thread only.

#include <cstdint>

#include "framework/IByteChunk.h"
#include "framework/IMidiMsg.h"
#include "framework/IParam.h"
#include "framework/UtilHeapBuf.h"

namespace plugin {

// Where a parameter change came from.
enum EParamSource : int32_t {
  kReset = 0,         // the host resets the plug-in
  kPresetRecall = 2,  // state or preset recall
  kUI = 3,            // from the user interface
  kDelegate = 4,      // from the delegate
};

// A key press from the page.
struct IKeyPress {
  static constexpr int kMaxTextBytes = 4;

  int32_t mVK = 0;                     // virtual-key code
  char mText[kMaxTextBytes + 1] = {};  // UTF-8, whole characters only, zero-terminated
  bool mShift = false;
  bool mCtrl = false;
  bool mAlt = false;

  IKeyPress() = default;
  // text is cut to the whole UTF-8 characters that fit in four bytes.
  IKeyPress(const char* text, int vk, bool shift = false, bool ctrl = false, bool alt = false);
};

class IEditorDelegate {
 public:
  // Creates nParams default parameters.
  explicit IEditorDelegate(int nParams);
  virtual ~IEditorDelegate();
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // Parameters: null for an index outside the list.
  IParam* GetParam(int index) const { return mParams.Get(index); }
  int NParams() const { return mParams.GetSize(); }

  // Editor size and limits, in points.
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  void SetEditorSize(int width, int height) {
    mEditorWidth = width;
    mEditorHeight = height;
  }
  void SetSizeConstraints(int minWidth, int maxWidth, int minHeight, int maxHeight);
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }

  virtual void* OpenWindow(void* parent);
  virtual void CloseWindow() { OnUIClose(); }
  virtual void OnParentWindowResize(int width, int height) {
    (void)width;
    (void)height;
  }
  // Sends every parameter's normalized value to the user interface, index 0 first.
  virtual void OnUIOpen();
  virtual void OnUIClose() {}
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset);
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  virtual void OnParamChangeUI(int paramIdx, EParamSource source) {
    (void)paramIdx;
    (void)source;
  }
  // Tells the plug-in that every parameter changed: OnParamChange(i, source, -1), then
  // OnParamChangeUI(i, source), for each index in order.
  virtual void OnParamReset(EParamSource source);
  virtual void OnMidiMsgUI(const IMidiMsg& msg) { (void)msg; }
  virtual void OnSysexMsgUI(const ISysEx& msg) { (void)msg; }
  // A message for the plug-in; data is valid only during the call.
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data);
  virtual void OnRestoreState() { OnUIOpen(); }
  virtual bool OnKeyDown(const IKeyPress& key) {
    (void)key;
    return false;
  }
  virtual bool OnKeyUp(const IKeyPress& key) {
    (void)key;
    return false;
  }

  // Plug-in to user interface.
  virtual void SendControlValueFromDelegate(int ctrlTag, double normalizedValue) {
    (void)ctrlTag;
    (void)normalizedValue;
  }
  virtual void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) {
    OnMessage(msgTag, ctrlTag, dataSize, data);
  }
  virtual void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) {
    OnMessage(msgTag, -1, dataSize, data);
  }
  virtual void SendMidiMsgFromDelegate(const IMidiMsg& msg) { OnMidiMsgUI(msg); }
  virtual void SendSysexMsgFromDelegate(const ISysEx& msg) { OnSysexMsgUI(msg); }
  // value is plain unless normalized is set.
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);

  // User interface to plug-in.
  virtual void DirtyParametersFromUI() {}
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
  // An index outside the parameter list is ignored.
  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
  virtual bool EditorResizeFromUI(int width, int height, bool needsPlatformResize);
  virtual void SendMidiMsgFromUI(const IMidiMsg& msg) { (void)msg; }
  virtual void SendSysexMsgFromUI(const ISysEx& msg) { (void)msg; }
  virtual void SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data);
  virtual void DeferMidiMsg(const IMidiMsg& msg) { (void)msg; }
  virtual void DeferSysexMsg(const ISysEx& msg) { (void)msg; }

  // True when the size lies within the limits; otherwise clamps it and returns false.
  virtual bool ConstrainEditorResize(int& width, int& height) const;
  virtual bool SerializeEditorState(IByteChunk& chunk) const {
    (void)chunk;
    return true;
  }
  virtual int UnserializeEditorState(const IByteChunk& chunk, int startPos) {
    (void)chunk;
    return startPos;
  }
  virtual void SetScreenScale(float scale) { (void)scale; }

 private:
  UtilPtrList<IParam> mParams;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  int mMinWidth = 10;
  int mMaxWidth = 100000;
  int mMinHeight = 10;
  int mMaxHeight = 100000;
};

}  // namespace plugin
