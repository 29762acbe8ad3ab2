/*
 * Carries messages from the plug-in to the page and manages the life of the web view's window. The
 * Send methods build a script text and run it in the page; JSON values travel as arbitrary
 * messages through the same route. OpenWindow creates the helper that holds the web view, and
 * CloseWindow closes only the web view, leaving the helper in place until the next OpenWindow or
 * the destructor. Once the page has loaded, it gets the parameter descriptions before OnUIOpen
 * runs.
 */
#include "framework/WebViewEditorDelegate.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/PageScripts.h"

namespace plugin {

WebViewEditorDelegate::WebViewEditorDelegate(int nParams)
    : IEditorDelegate(nParams), IWebView(true, false, "") {}

WebViewEditorDelegate::~WebViewEditorDelegate() {
  // The web view is closed while the helper that contains it still exists.
  CloseWebView();
  mHelper.reset();
}

void* WebViewEditorDelegate::OpenWindow(void* parent) {
  // Assignment alone would build the new helper, and open the web view in it, before the old one
  // was destroyed.
  mHelper.reset();
  mHelper = CreateWebViewHelper(*this, GetEditorWidth(), GetEditorHeight());
  if (parent) mHelper->AttachTo(parent);
  // Runs after the helper is made, because the init function loads the page and needs an open web
  // view.
  if (mEditorInitFunc) mEditorInitFunc();
  return mHelper->GetView();
}

void WebViewEditorDelegate::CloseWindow() {
  CloseWebView();
}

void WebViewEditorDelegate::OnParentWindowResize(int width, int height) {
  ResizeWebViewAndHelper(static_cast<float>(width), static_cast<float>(height));
  EditorResizeFromUI(width, height, false);
}

void WebViewEditorDelegate::Resize(int width, int height) {
  ResizeWebViewAndHelper(static_cast<float>(width), static_cast<float>(height));
  EditorResizeFromUI(width, height, true);
}

void WebViewEditorDelegate::ResizeWebViewAndHelper(float width, float height) {
  // There is no helper before the first OpenWindow; the web view's bounds are set regardless.
  if (mHelper) mHelper->SetFrame(width, height);
  SetWebViewBounds(0.0f, 0.0f, width, height, 1.0f);
}

void WebViewEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double normalizedValue) {
  EvaluateJavaScript(MakeControlValueScript(ctrlTag, normalizedValue).c_str());
}

void WebViewEditorDelegate::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize,
                                                       const void* data) {
  EvaluateJavaScript(MakeControlMsgScript(ctrlTag, msgTag, dataSize, data).c_str());
}

void WebViewEditorDelegate::SendArbitraryMsgFromDelegate(int msgTag, int dataSize,
                                                         const void* data) {
  EvaluateJavaScript(MakeArbitraryMsgScript(msgTag, dataSize, data).c_str());
}

void WebViewEditorDelegate::SendMidiMsgFromDelegate(const IMidiMsg& msg) {
  EvaluateJavaScript(MakeMidiMsgScript(msg).c_str());
}

void WebViewEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value,
                                                           bool normalized) {
  // Only a plain value needs the parameter, to map it to the normalized range; a normalized one is
  // sent on without looking up its index.
  if (!normalized) {
    const IParam* param = GetParam(paramIdx);
    if (!param) return;
    value = param->ToNormalized(value);
  }
  EvaluateJavaScript(MakeParameterValueScript(paramIdx, value).c_str());
}

void WebViewEditorDelegate::OnWebViewReady() {
  if (mEditorInitFunc) mEditorInitFunc();
}

void WebViewEditorDelegate::OnWebContentLoaded() {
  nlohmann::json params = nlohmann::json::array();
  for (int i = 0; i < NParams(); ++i) {
    UtilString text;
    GetParam(i)->GetJSON(text, i);
    // With exceptions turned off, bad text yields a discarded value. That parameter is skipped and
    // the rest still go out, so an entry's position in the array can differ from its parameter
    // index.
    nlohmann::json description = nlohmann::json::parse(text.Get(), nullptr, false);
    if (description.is_discarded()) {
      std::fprintf(stderr, "Stompforge: parameter %d has no valid description\n", i);
      continue;
    }
    params.push_back(std::move(description));
  }
  SendJSONFromDelegate(nlohmann::json{{"id", "params"}, {"params", std::move(params)}});
  OnUIOpen();
}

void WebViewEditorDelegate::SendJSONFromDelegate(const nlohmann::json& value) {
  // The replace handler swaps invalid UTF-8 for the replacement character, where the default would
  // throw; -1 keeps the text on one line.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  SendArbitraryMsgFromDelegate(-1, static_cast<int>(text.size()), text.data());
}

IKeyPress WebViewEditorDelegate::ConvertToIKeyPress(unsigned keyCode, const char* utf8, bool shift,
                                                    bool ctrl, bool alt) {
  return IKeyPress(utf8, DOMKeyToVirtualKey(keyCode), shift, ctrl, alt);
}

}  // namespace plugin
