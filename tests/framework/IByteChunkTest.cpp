/*
 * Checks how values and strings are packed into a byte chunk and read back. Writes append and
 * return the new size; reads take a position and return the next one, so calls can be chained, or
 * return -1 and leave the target as it was. The refusal cases matter because a chunk may come from
 * a file with arbitrary bytes.
 */
#include "framework/IByteChunk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using plugin::IByteChunk;

TEST(IByteChunk, ValuesRoundTripAtTheirPositions) {
  IByteChunk chunk;
  EXPECT_EQ(chunk.Put(int32_t{-7}), 4);
  EXPECT_EQ(chunk.Put(1.5f), 8);
  EXPECT_EQ(chunk.Put(2.25), 16);
  EXPECT_EQ(chunk.Put(true), 17);
  // 17 bytes so far, a 4-byte length and 8 characters make 29; no terminator is stored.
  EXPECT_EQ(chunk.PutStr("pedal-id"), 17 + 4 + 8);
  EXPECT_EQ(chunk.Put(uint8_t{200}), 30);

  int32_t i = 0;
  float f = 0;
  double d = 0;
  bool b = false;
  UtilString s;
  uint8_t u = 0;
  int pos = chunk.Get(i, 0);
  pos = chunk.Get(f, pos);
  pos = chunk.Get(d, pos);
  pos = chunk.Get(b, pos);
  pos = chunk.GetStr(s, pos);
  pos = chunk.Get(u, pos);
  EXPECT_EQ(pos, chunk.Size());
  EXPECT_EQ(i, -7);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.25);
  EXPECT_TRUE(b);
  EXPECT_STREQ(s.Get(), "pedal-id");
  EXPECT_EQ(u, 200);
}

TEST(IByteChunk, AnyNonZeroByteReadsAsTrue) {
  // A chunk from a file may hold any byte where a bool was written.
  IByteChunk chunk;
  chunk.Put(uint8_t{0});
  chunk.Put(uint8_t{2});
  chunk.Put(uint8_t{255});
  // Each entry starts as the opposite of what is expected, so a read that changed nothing would
  // fail.
  bool values[3] = {true, false, false};
  int pos = 0;
  for (bool& value : values) pos = chunk.Get(value, pos);
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(values[0]);
  EXPECT_TRUE(values[1]);
  EXPECT_TRUE(values[2]);
  bool unchanged = true;
  EXPECT_EQ(chunk.Get(unchanged, 3), -1);
  EXPECT_TRUE(unchanged);
}

TEST(IByteChunk, StoresLittleEndianBytesWithoutPadding) {
  IByteChunk chunk;
  chunk.Put(int32_t{0x01020304});
  chunk.PutStr("ab");
  // The low byte comes first. The string is its length as four bytes, then its text without a
  // closing zero.
  const uint8_t expected[] = {0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(chunk.Size(), static_cast<int>(sizeof(expected)));
  EXPECT_EQ(std::memcmp(chunk.GetData(), expected, sizeof(expected)), 0);
}

TEST(IByteChunk, ShortReadsReturnMinusOneAndLeaveTheValue) {
  IByteChunk chunk;
  chunk.Put(int32_t{5});
  double d = 3.0;
  EXPECT_EQ(chunk.Get(d, 0), -1);
  EXPECT_EQ(d, 3.0);
  int32_t i = 9;
  // Four bytes from position 1 would end at 5, past the 4 stored.
  EXPECT_EQ(chunk.Get(i, 1), -1);
  EXPECT_EQ(chunk.Get(i, -1), -1);
  EXPECT_EQ(chunk.Get(i, INT_MAX), -1);  // no overflow in the end position
  EXPECT_EQ(i, 9);
  EXPECT_EQ(chunk.Get(i, 0), 4);
  EXPECT_EQ(i, 5);
}

// The expected position is 4 length bytes plus the stored length. With an embedded zero the text
// ends at "a", but the position still moves to 7, so the next field is read from the right place.
TEST(IByteChunk, GetStrRefusesBadLengths) {
  struct Case {
    const char* what;
    int32_t length;
    std::string bytes;
    int start;
    int expectedPos;
    const char* expectedText;
  };
  const Case cases[] = {
      {"whole string", 3, "abc", 0, 7, "abc"},
      {"zero length gives empty text", 0, "abc", 0, 4, ""},
      {"stops early at a zero byte", 3, std::string("a\0c", 3), 0, 7, "a"},
      {"negative length", -1, "abc", 0, -1, "unchanged"},
      {"most negative length", INT32_MIN, "abc", 0, -1, "unchanged"},
      {"string runs past the end", 4, "abc", 0, -1, "unchanged"},
      {"huge length", INT32_MAX, "abc", 0, -1, "unchanged"},
      {"length cannot be read", 3, "abc", 5, -1, "unchanged"},
      {"negative start", 3, "abc", -4, -1, "unchanged"},
  };
  for (const Case& c : cases) {
    IByteChunk chunk;
    chunk.Put(c.length);
    // Raw bytes are written apart from the length, so the length can disagree with what follows.
    chunk.PutBytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
    UtilString out("unchanged");
    EXPECT_EQ(chunk.GetStr(out, c.start), c.expectedPos) << c.what;
    EXPECT_STREQ(out.Get(), c.expectedText) << c.what;
  }
}

TEST(IByteChunk, PutChunkAppendsAnotherChunkAndItself) {
  IByteChunk a;
  a.PutStr("x");
  IByteChunk b;
  b.Put(int32_t{1});
  EXPECT_EQ(b.PutChunk(a), 9);
  // Here the source is the buffer being grown, so its bytes must survive a reallocation. 4 + 5
  // bytes double to 18, and the two halves must match.
  EXPECT_EQ(b.PutChunk(b), 18);
  EXPECT_EQ(std::memcmp(b.GetData(), b.GetData() + 9, 9), 0);
}

TEST(IByteChunk, ClearAndResize) {
  IByteChunk chunk;
  chunk.PutStr("some state");
  chunk.Clear();
  EXPECT_EQ(chunk.Size(), 0);
  EXPECT_EQ(chunk.Resize(6), 6);
  // Clear followed by Resize must not bring back old bytes, which here would begin with the length
  // 10 of "some state".
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chunk.GetData()[i], 0);
  EXPECT_EQ(chunk.Resize(2), 2);
}

}  // namespace
