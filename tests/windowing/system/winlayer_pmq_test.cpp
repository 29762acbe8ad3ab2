/*
 * Exercises WinLayerPostedQueue, which collects window messages and timer operations until Flush
 * hands them to a callback in order. Most tests post a known sequence, flush it and compare what
 * the callback saw, usually through FlushAll, which copies the items into a vector. One Flush
 * stands for one tick: what is posted while it delivers stays queued for the next. For a timer
 * operation the item carries the timer id in wParam and the interval in message.
 */
#include "windowing/system/winlayer_pmq.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

HWND H(uintptr_t v) {
  return reinterpret_cast<HWND>(v);
}

std::vector<WinLayerPostedItem> FlushAll(WinLayerPostedQueue& q) {
  std::vector<WinLayerPostedItem> out;
  q.Flush([&](const WinLayerPostedItem& it) { out.push_back(it); });
  return out;
}

TEST(PostedQueue, MessagesArriveInPostingOrderPerTickAndNullWindowsAreRefused) {
  WinLayerPostedQueue q;
  EXPECT_FALSE(q.Post(nullptr, 1, 0, 0));
  for (UINT i = 0; i < 5; ++i)
    ASSERT_TRUE(q.Post(H(i % 2 + 1), 100 + i, i, -static_cast<LPARAM>(i)));
  const auto got = FlushAll(q);
  ASSERT_EQ(got.size(), 5u);
  for (UINT i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].message, 100 + i);
    EXPECT_EQ(got[i].hwnd, H(i % 2 + 1));
    EXPECT_EQ(got[i].lParam, -static_cast<LPARAM>(i));
    EXPECT_FALSE(got[i].isTimerOp);
  }
  EXPECT_EQ(q.Size(), 0);
}

TEST(PostedQueue, HoldsAtMost1024MessagesUntilATickFreesThem) {
  WinLayerPostedQueue q;
  for (int i = 0; i < WinLayerPostedQueue::kMessageLimit; ++i) ASSERT_TRUE(q.Post(H(1), 1, i, 0));
  EXPECT_FALSE(q.Post(H(1), 1, 0, 0));
  // Timer operations are not limited.
  q.QueueTimerOp(H(2), 7, 100, nullptr);
  // The full message queue still takes the timer operation, so Size counts both kinds and ends one
  // above the limit.
  EXPECT_EQ(q.Size(), WinLayerPostedQueue::kMessageLimit + 1);
  EXPECT_EQ(FlushAll(q).size(), static_cast<size_t>(WinLayerPostedQueue::kMessageLimit + 1));
  for (int i = 0; i < WinLayerPostedQueue::kMessageLimit; ++i) ASSERT_TRUE(q.Post(H(1), 1, i, 0));
  // The record freed by the timer operation may carry one message past the limit.
  EXPECT_TRUE(q.Post(H(1), 1, 0, 0));
  EXPECT_FALSE(q.Post(H(1), 1, 0, 0));
}

TEST(PostedQueue, ClearingDropsOneWindowsRecordsOrAllAndKeepsTheRestInOrder) {
  WinLayerPostedQueue q;
  q.Post(H(1), 1, 0, 0);
  q.Post(H(2), 2, 0, 0);
  q.QueueTimerOp(H(1), 5, 10, nullptr);
  q.Post(H(2), 3, 0, 0);
  q.Post(H(1), 4, 0, 0);
  // Removes the first, the third and the last record, messages and timer operation alike, so
  // unlinking is tested at the head, in the middle and at the tail.
  q.Clear(H(1));
  EXPECT_EQ(q.Size(), 2);
  q.Post(H(2), 5, 0, 0);  // the tail is still right after clearing the last record
  auto got = FlushAll(q);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, 2u);
  EXPECT_EQ(got[1].message, 3u);
  EXPECT_EQ(got[2].message, 5u);

  q.Post(H(1), 1, 0, 0);
  q.Post(H(2), 2, 0, 0);
  q.Clear(nullptr);
  EXPECT_EQ(q.Size(), 0);
  EXPECT_TRUE(FlushAll(q).empty());
}

TEST(PostedQueue, QueuedSetTimerThenKillTimerLeavesOnlyTheRemoval) {
  WinLayerPostedQueue q;
  q.QueueTimerOp(H(1), 9, 250, nullptr);
  q.QueueTimerOp(H(1), 10, 250, nullptr);
  // The removal takes the place of the queued set for the same window and timer id, so it comes
  // out first, ahead of timer 10, which was queued before it.
  q.QueueTimerOp(H(1), 9, WinLayerPostedQueue::kRemoveTimer, nullptr);
  const auto got = FlushAll(q);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].isTimerOp);
  EXPECT_EQ(got[0].wParam, 9u);
  EXPECT_EQ(got[0].message, WinLayerPostedQueue::kRemoveTimer);
  EXPECT_EQ(got[1].wParam, 10u);
  EXPECT_EQ(got[1].message, 250u);
}

TEST(PostedQueue, PostsMadeDuringDeliveryWaitForTheNextTick) {
  WinLayerPostedQueue q;
  q.Post(H(1), 1, 0, 0);
  q.Post(H(1), 2, 0, 0);
  std::vector<UINT> seen;
  q.Flush([&](const WinLayerPostedItem& it) {
    seen.push_back(it.message);
    // Delivering 1 and 2 posts 11 and 12. If Flush also delivered new records, each would post
    // another and the call would not end.
    q.Post(H(1), it.message + 10, 0, 0);
  });
  EXPECT_EQ(seen, (std::vector<UINT>{1, 2}));
  EXPECT_EQ(q.Size(), 2);
  seen.clear();
  q.Flush([&](const WinLayerPostedItem& it) { seen.push_back(it.message); });
  EXPECT_EQ(seen, (std::vector<UINT>{11, 12}));
}

TEST(PostedQueue, ADeliveryThatThrowsLosesNoRecordAndLeavesTheRestForTheNextTick) {
  WinLayerPostedQueue q;
  for (UINT i = 0; i < 3; ++i) q.Post(H(1), i, 0, 0);
  std::vector<UINT> seen;
  auto deliver = [&](const WinLayerPostedItem& it) {
    seen.push_back(it.message);
    if (it.message == 1) throw std::runtime_error("procedure failed");
  };
  // Messages 0 and 1 have been handed over when the exception leaves Flush, so one record remains.
  // The message that threw counts as delivered and is not repeated.
  EXPECT_THROW(q.Flush(deliver), std::runtime_error);
  EXPECT_EQ(q.Size(), 1);
  q.Flush(deliver);
  EXPECT_EQ(seen, (std::vector<UINT>{0, 1, 2}));
  // Every record is free again: the limit still allows a full queue.
  for (int i = 0; i < WinLayerPostedQueue::kMessageLimit; ++i) ASSERT_TRUE(q.Post(H(1), 1, i, 0));
}

TEST(PostedQueue, PostsFromManyThreadsAllArriveEachInItsThreadsOrder) {
  WinLayerPostedQueue q;
  constexpr int kThreads = 4;
  // All 800 posts together must stay below kMessageLimit: the threads ignore the result of Post,
  // and one refused message would keep the loop below waiting forever.
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&q, t] {
      // Window numbers start at 1 because Post refuses a null window.
      for (int i = 0; i < kEach; ++i) q.Post(H(t + 1), 1, i, 0);
    });
  }
  std::vector<WinLayerPostedItem> got;
  // Flushing starts while the threads may still be posting, so Post and Flush really run against
  // each other.
  while (got.size() < kThreads * kEach) {
    q.Flush([&](const WinLayerPostedItem& it) { got.push_back(it); });
  }
  for (auto& th : threads) th.join();
  std::vector<WPARAM> next(kThreads + 1, 0);
  for (const auto& it : got) {
    const auto t = reinterpret_cast<uintptr_t>(it.hwnd);
    // Threads may interleave freely, but within one window the numbers must rise by one from 0,
    // which rules out loss, duplicates and reordering.
    EXPECT_EQ(it.wParam, next[t]);
    next[t] = it.wParam + 1;
  }
}

}  // namespace
