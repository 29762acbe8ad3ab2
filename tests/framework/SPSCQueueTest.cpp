// One producer thread and one consumer thread on the framework's queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "framework/IMidiMsg.h"
#include "framework/SPSCQueue.h"

namespace {

TEST(SPSCQueue, everyRecordArrivesOnceAndInOrderAcrossTwoThreads) {
  plugin::SPSCQueue<plugin::IMidiMsg> queue;
  // One slot stays empty to tell full from empty, so a size of 33 holds 32 records.
  ASSERT_TRUE(queue.Resize(33));
  constexpr int kCount = 200000;

  std::thread producer([&] {
    // The counter moves on only after a successful push; a full queue means the same record is
    // tried again.
    for (int i = 0; i < kCount;) {
      const plugin::IMidiMsg msg(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                 static_cast<uint8_t>(i >> 16));
      if (queue.Push(msg))
        ++i;
      else
        std::this_thread::yield();
    }
  });

  int expected = 0;
  bool isInOrder = true;
  while (expected < kCount) {
    plugin::IMidiMsg msg;
    if (!queue.Pop(msg)) {
      std::this_thread::yield();
      continue;
    }
    // Rebuilds the number from its three bytes: 66051 is 0x010203, sent as 3, 2 and 1. A record
    // mixed from two pushes would not match its offset.
    const int bytes = msg.mStatus | (msg.mData1 << 8) | (msg.mData2 << 16);
    isInOrder = isInOrder && msg.mOffset == expected && bytes == (expected & 0xFFFFFF);
    EXPECT_LE(queue.ElementsAvailable(), 32);
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(isInOrder);
  plugin::IMidiMsg rest;
  EXPECT_FALSE(queue.Pop(rest));
}

TEST(SPSCQueue, anUnsizedQueueAcceptsNothing) {
  plugin::SPSCQueue<int> queue;
  EXPECT_EQ(queue.Capacity(), 0);
  EXPECT_FALSE(queue.Push(1));
  int out = 0;
  EXPECT_FALSE(queue.Pop(out));
  // The same queue becomes usable once it is sized.
  ASSERT_TRUE(queue.Resize(5));
  EXPECT_EQ(queue.Capacity(), 4);
}

}  // namespace
