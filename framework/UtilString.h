#pragma once
// Growable zero-terminated text. Never throws: when storage cannot grow the text is left as
// it was. Not thread-safe.

#include "framework/UtilHeapBuf.h"

#include <cstdarg>

class UtilString {
 public:
  UtilString() = default;
  explicit UtilString(const char* text) { Set(text); }

  // The text; a static empty text when nothing is stored.
  const char* Get() const;
  // Length in bytes, without the terminating zero.
  int GetLength() const;

  // Copies text (null empties the string). maxLen below 1 copies the whole text, otherwise at
  // most maxLen bytes, stopping early at a zero. text may point into this string.
  void Set(const char* text, int maxLen = 0);
  void Append(const char* text, int maxLen = 0);

  // printf-style; the result is cut to maxLen bytes. A formatting error empties the string
  // (SetFormatted) or leaves it unchanged (AppendFormatted). Arguments may point into this
  // string.
  void SetFormatted(int maxLen, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void AppendFormatted(int maxLen, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  // Replaces everything from offset on with len bytes of text and terminates there.
  void DoSet(int offset, const char* text, int len);
  void FormatAt(int offset, int maxLen, bool emptyOnError, const char* format, va_list args);

  UtilHeapBuf mBuf{128};
};
