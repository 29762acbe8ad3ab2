/*
 * Stores text in a UtilHeapBuf whose used size includes the terminating zero, and sends every
 * change through DoSet. Set and Append measure the incoming text first, and Append writes at the
 * current length. The formatted variants print into scratch storage and pass the result on. DoSet
 * leaves the string alone when the total would exceed INT_MAX or the storage cannot grow.
 */
#include "framework/UtilString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

const char* UtilString::Get() const {
  return mBuf.GetSize() > 0 ? static_cast<const char*>(mBuf.Get()) : "";
}

int UtilString::GetLength() const {
  return mBuf.GetSize() > 0 ? static_cast<int>(std::strlen(Get())) : 0;
}

void UtilString::Set(const char* text, int maxLen) {
  if (!text) {
    DoSet(0, nullptr, 0);
    return;
  }
  const size_t len = maxLen < 1 ? std::strlen(text) : strnlen(text, static_cast<size_t>(maxLen));
  if (len > INT_MAX - 1) return;
  DoSet(0, text, static_cast<int>(len));
}

void UtilString::Append(const char* text, int maxLen) {
  if (!text) return;
  const size_t len = maxLen < 1 ? std::strlen(text) : strnlen(text, static_cast<size_t>(maxLen));
  if (len > INT_MAX - 1) return;
  DoSet(GetLength(), text, static_cast<int>(len));
}

void UtilString::DoSet(int offset, const char* text, int len) {
  // Emptying still stores one byte, the zero, and keeps the allocated block for later text. An
  // empty text at a later offset changes nothing.
  if (len == 0 && offset == 0) {
    if (char* buf = static_cast<char*>(mBuf.Resize(1, false))) buf[0] = '\0';
    return;
  }
  if (len <= 0 || offset < 0) return;

  const int64_t wanted = int64_t{offset} + len + 1;
  if (wanted > INT_MAX) return;
  const int newSize = static_cast<int>(wanted);
  const int oldSize = mBuf.GetSize();

  if (newSize > oldSize) {
    // text may lie inside our own storage, which may move when it grows.
    const char* oldBuf = static_cast<const char*>(mBuf.Get());
    const bool isInside = oldBuf && text >= oldBuf && text < oldBuf + oldSize;
    const ptrdiff_t textOffset = isInside ? text - oldBuf : 0;
    mBuf.Resize(newSize, false);
    if (mBuf.GetSize() != newSize) return;
    if (isInside) text = static_cast<const char*>(mBuf.Get()) + textOffset;
  }

  char* buf = static_cast<char*>(mBuf.Get());
  // The source may overlap the target: Set(Get() + 2) on "abcdef" moves "cdef" to the front, which
  // memcpy may not do. The used size is cut only after the move.
  if (text) std::memmove(buf + offset, text, static_cast<size_t>(len));
  buf[offset + len] = '\0';
  if (newSize < oldSize) mBuf.Resize(newSize, false);
}

void UtilString::FormatAt(int offset, int maxLen, bool emptyOnError, const char* format,
                          va_list args) {
  if (maxLen < 0) maxLen = 0;
  if (maxLen > INT_MAX - 1) maxLen = INT_MAX - 1;
  // Format into separate storage: the arguments may point into this string.
  UtilHeapBuf scratch(128);
  char* out = static_cast<char*>(scratch.Resize(maxLen + 1));
  const int written =
      (out && format) ? std::vsnprintf(out, static_cast<size_t>(maxLen) + 1, format, args) : -1;
  if (written < 0) {
    if (emptyOnError) DoSet(0, nullptr, 0);
    return;
  }
  // vsnprintf returns the length the full text would have had: with maxLen 5 and an 8-character
  // result written is 8, yet out holds 5 characters and the zero.
  const int len = std::min(written, maxLen);
  if (len == 0) {
    if (offset == 0) DoSet(0, nullptr, 0);
    return;
  }
  DoSet(offset, out, len);
}

void UtilString::SetFormatted(int maxLen, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAt(0, maxLen, true, format, args);
  va_end(args);
}

void UtilString::AppendFormatted(int maxLen, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAt(GetLength(), maxLen, false, format, args);
  va_end(args);
}
