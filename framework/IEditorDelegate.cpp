/*
 * Supplies the default behaviour of the link between editor and plug-in, meant to be overridden.
 * Changes from the interface are stored in the parameter and then announced through
 * OnParamChangeUI; values sent the other way are only announced, not stored. Opening the window
 * replays the parameters through that same path, so a new editor starts in step.
 */
#include "framework/IEditorDelegate.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plugin {

IKeyPress::IKeyPress(const char* text, int vk, bool shift, bool ctrl, bool alt)
    : mVK(vk), mShift(shift), mCtrl(ctrl), mAlt(alt) {
  if (!text) return;
  // Key names such as "ArrowLeft" are longer than the field: keep what fits, but never half a
  // character.
  size_t len = strnlen(text, kMaxTextBytes + 1);
  if (len > kMaxTextBytes) {
    // text[len] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut
    // falls inside a character and moves back: three letters plus a two-byte character make five
    // bytes, so len goes from 4 to 3 and the letters stay.
    len = kMaxTextBytes;
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  }
  std::memcpy(mText, text, len);
  mText[len] = '\0';
}

IEditorDelegate::IEditorDelegate(int nParams) {
  for (int i = 0; i < nParams; ++i) {
    auto* param = new IParam;
    // A parameter the list did not take has no owner and is deleted here; NParams() is then lower
    // than asked for.
    if (!mParams.Add(param)) {
      delete param;
      break;
    }
  }
}

IEditorDelegate::~IEditorDelegate() {
  mParams.Empty(true);
}

void IEditorDelegate::SetSizeConstraints(int minWidth, int maxWidth, int minHeight, int maxHeight) {
  // Sorting the pairs keeps each minimum at or below its maximum, which std::clamp in
  // ConstrainEditorResize requires.
  mMinWidth = std::min(minWidth, maxWidth);
  mMaxWidth = std::max(minWidth, maxWidth);
  mMinHeight = std::min(minHeight, maxHeight);
  mMaxHeight = std::max(minHeight, maxHeight);
}

void* IEditorDelegate::OpenWindow(void* parent) {
  (void)parent;
  OnUIOpen();
  return nullptr;
}

void IEditorDelegate::OnUIOpen() {
  for (int i = 0; i < NParams(); ++i)
    SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

void IEditorDelegate::OnParamChange(int paramIdx, EParamSource source, int sampleOffset) {
  (void)source;
  (void)sampleOffset;
  // Forwards to the short overload, so a subclass that needs the source or offset must override
  // this one.
  OnParamChange(paramIdx);
}

void IEditorDelegate::OnParamReset(EParamSource source) {
  for (int i = 0; i < NParams(); ++i) {
    OnParamChange(i, source, -1);
    OnParamChangeUI(i, source);
  }
}

bool IEditorDelegate::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) {
  (void)msgTag;
  (void)ctrlTag;
  (void)dataSize;
  (void)data;
  return false;
}

void IEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  (void)value;
  (void)normalized;
  if (GetParam(paramIdx)) OnParamChangeUI(paramIdx, kDelegate);
}

void IEditorDelegate::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  // Stored before the announcement, so a handler that reads the parameter sees the new value.
  param->SetNormalized(normalizedValue);
  OnParamChangeUI(paramIdx, kUI);
}

bool IEditorDelegate::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
  (void)width;
  (void)height;
  (void)needsPlatformResize;
  return false;
}

void IEditorDelegate::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize,
                                             const void* data) {
  (void)msgTag;
  (void)ctrlTag;
  (void)dataSize;
  (void)data;
}

bool IEditorDelegate::ConstrainEditorResize(int& width, int& height) const {
  if (width >= mMinWidth && width <= mMaxWidth && height >= mMinHeight && height <= mMaxHeight)
    return true;
  // With the initial limits, 5 x 200 becomes 10 x 200 and the result is false, telling the caller
  // its size was changed.
  width = std::clamp(width, mMinWidth, mMaxWidth);
  height = std::clamp(height, mMinHeight, mMaxHeight);
  return false;
}

}  // namespace plugin
