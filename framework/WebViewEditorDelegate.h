#pragma once
// The editor delegate realised with a web page: it is also the page's web view, reads the
// JSON messages the page posts and turns them into calls on the plug-in, and pushes values to
// the page as short script calls. Main thread only: values from other threads reach the page
// through the plug-in API base's queues and timer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/IEditorDelegate.h"
#include "framework/IWebView.h"
#include "framework/WebViewHelper.h"

namespace plugin {

// The virtual-key code of a browser key code: letters, digits, function keys and a few
// control keys map to themselves, keypad digits to the digit keys, everything else to 0.
int DOMKeyToVirtualKey(unsigned keyCode);

class WebViewEditorDelegate : public IEditorDelegate, public IWebView {
 public:
  using EditorInitFunc = std::function<void()>;

  explicit WebViewEditorDelegate(int nParams);
  ~WebViewEditorDelegate() override;

  // Opens the web view inside a helper view sized to the editor, adds the helper to parent
  // (when given) and runs the editor-init function again. Returns the helper's view.
  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  void OnParentWindowResize(int width, int height) override;

  void SendControlValueFromDelegate(int ctrlTag, double normalizedValue) override;
  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) override;
  void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void SendMidiMsgFromDelegate(const IMidiMsg& msg) override;
  // An index outside the parameter list is ignored when value is plain.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;

  // The page's messages ("SPVFUI", "BPCFUI", "EPCFUI", "SAMFUI", "SMMFUI", "SKPFUI"). A message
  // with a missing, wrong-typed or out-of-range field is ignored whole.
  void OnMessageFromWebView(const char* json) override;
  // Runs the editor-init function.
  void OnWebViewReady() override;
  // Sends the parameter list, then every parameter's value.
  void OnWebContentLoaded() override;

  // The compact JSON text as an arbitrary message with tag -1.
  void SendJSONFromDelegate(const nlohmann::json& value);
  void Resize(int width, int height);
  void ResizeWebViewAndHelper(float width, float height);
  IKeyPress ConvertToIKeyPress(unsigned keyCode, const char* utf8, bool shift, bool ctrl, bool alt);

  // Runs when the web view is ready and again when the window opens; it loads the page.
  void SetEditorInitFunc(EditorInitFunc func) { mEditorInitFunc = std::move(func); }

  // A page message longer than this is refused before it is parsed (a page may post any
  // text); unbounded by default. The start of the data of an "SAMFUI" message so refused goes
  // to OnPageMessageTooLong, so that its sender can still be answered.
  void SetMaxPageMessageBytes(size_t bytes) { mMaxPageMessageBytes = bytes; }
  // The message's "msgTag" (0 when it was not found in its start) and as much of its data's
  // start as could be decoded (at most kTooLongMessageStartBytes). Main thread.
  static constexpr size_t kTooLongMessageStartBytes = size_t{48} << 10;
  virtual void OnPageMessageTooLong(int msgTag, std::string_view dataStart) {
    (void)msgTag;
    (void)dataStart;
  }

 private:
  EditorInitFunc mEditorInitFunc;
  size_t mMaxPageMessageBytes = SIZE_MAX;
  std::unique_ptr<IWebViewHelper> mHelper;
};

}  // namespace plugin
