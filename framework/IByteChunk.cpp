/*
 * Appends to and reads from one buffer whose size is also the write position. Appends report
 * failure by returning the old size, which callers compare with the size they saw before, while
 * reads check bounds before they copy.
 */
#include "framework/IByteChunk.h"

#include <climits>
#include <cstring>

namespace plugin {

int IByteChunk::PutBytes(const void* data, int n) {
  const int size = Size();
  // Compared by subtraction, because size + n could overflow an int.
  if (n <= 0 || n > INT_MAX - size) return size;
  mBytes.Resize(size + n);
  if (Size() != size + n) return size;
  if (data)
    std::memmove(GetData() + size, data, static_cast<size_t>(n));
  else
    std::memset(GetData() + size, 0, static_cast<size_t>(n));
  return Size();
}

int IByteChunk::PutStr(const char* text) {
  const size_t len = text ? std::strlen(text) : 0;
  if (len > static_cast<size_t>(INT_MAX - 4)) return Size();
  const int32_t n = static_cast<int32_t>(len);
  const int before = Size();
  if (Put(n) == before) return before;
  // A failed append returns the size after the length field, before + 4; an empty text would
  // return that too, hence the n > 0 test.
  if (n > 0 && PutBytes(text, n) == before + 4) {
    Resize(before);  // no half-written string
    return before;
  }
  return Size();
}

int IByteChunk::PutChunk(const IByteChunk& other) {
  if (&other == this) {
    // Growing the buffer may move it, which would leave the source pointer dangling, so a chunk
    // appended to itself is copied first.
    IByteChunk copy(other);
    return PutBytes(copy.GetData(), copy.Size());
  }
  return PutBytes(other.GetData(), other.Size());
}

int IByteChunk::GetBytes(void* out, int n, int start) const {
  if (start < 0 || n < 0 || n > Size() - start) return -1;
  if (n > 0) std::memcpy(out, GetData() + start, static_cast<size_t>(n));
  return start + n;
}

int IByteChunk::GetStr(UtilString& out, int start) const {
  int32_t len = 0;
  const int pos = Get(len, start);
  // The length comes from the data, so it is checked against the bytes left before use.
  if (pos < 0 || len < 0 || len > Size() - pos) return -1;
  if (len == 0) {
    out.Set("");
    return pos;
  }
  out.Set(reinterpret_cast<const char*>(GetData() + pos), len);
  return pos + len;
}

void IByteChunk::Clear() {
  mBytes.Resize(0);
}

int IByteChunk::Resize(int newSize) {
  const int size = Size();
  if (newSize < 0) newSize = 0;
  mBytes.Resize(newSize);
  if (Size() > size) std::memset(GetData() + size, 0, static_cast<size_t>(Size() - size));
  return Size();
}

}  // namespace plugin
