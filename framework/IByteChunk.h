#pragma once
// Growable byte buffer of state chunks, parameter state and preset lists: plain values as
// their raw bytes (little-endian on every supported platform, no padding, no tags) and strings
// as an int32 length followed by the bytes. Readers take a start position and return the
// position after what they read, or -1 when the chunk is too short. Not thread-safe.

#include "framework/UtilHeapBuf.h"
#include "framework/UtilString.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace plugin {

static_assert(std::endian::native == std::endian::little, "chunks are stored little-endian");

class IByteChunk {
 public:
  IByteChunk() = default;

  // Appends value's bytes (int32: 4, float: 4, double: 8, bool and single bytes: 1). Returns
  // the new size; the size is unchanged when the buffer could not grow.
  template <class T>
  int Put(const T& value) {
    static_assert(std::is_arithmetic_v<T>, "only plain numbers go into a chunk");
    return PutBytes(&value, static_cast<int>(sizeof(T)));
  }
  int PutBytes(const void* data, int n);
  // The text's length in bytes as int32, then the bytes, with no terminator.
  int PutStr(const char* text);
  int PutChunk(const IByteChunk& other);

  // Copies the value's bytes from start into value; value is left unchanged on a short read.
  // A bool is true for any byte but 0: a chunk from a file may hold any byte there, and a
  // bool holding another bit pattern is undefined behaviour.
  template <class T>
  int Get(T& value, int start) const {
    static_assert(std::is_arithmetic_v<T>, "only plain numbers come out of a chunk");
    if constexpr (std::is_same_v<T, bool>) {
      uint8_t byte = 0;
      const int pos = GetBytes(&byte, 1, start);
      if (pos >= 0) value = byte != 0;
      return pos;
    } else {
      return GetBytes(&value, static_cast<int>(sizeof(T)), start);
    }
  }
  int GetBytes(void* out, int n, int start) const;
  // Reads the int32 length L, then L bytes into out (stopping early at a zero byte); L of 0
  // gives an empty text. -1, with out unchanged, for a negative length or bytes past the end.
  int GetStr(UtilString& out, int start) const;

  void Clear();
  int Size() const { return mBytes.GetSize(); }
  // Sets the size; new bytes are zero. Returns the size reached.
  int Resize(int newSize);
  uint8_t* GetData() { return static_cast<uint8_t*>(mBytes.Get()); }
  const uint8_t* GetData() const { return static_cast<const uint8_t*>(mBytes.Get()); }

 private:
  UtilHeapBuf mBytes{4096};
};

}  // namespace plugin
