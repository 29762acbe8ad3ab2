/*
 * Calls the id generator from several threads at once, joins them, and only then checks the form
 * of each id and gathers all ids in one set, where a repeated id would make the set smaller than
 * the number made.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pedal/StompforgeFileUtils.h"

namespace {

// 8-4-4-4-12 lower-case hexadecimal digits, version digit 4, variant digit 8, 9, a or b.
bool IsVersion4Uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool isDash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool isHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (isDash ? c != '-' : !isHex) return false;
  }
  // Indexes 14 and 19 open the third and fourth groups; the length check above makes both
  // readable.
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST(PedalIdThreads, IdsFromManyThreadsAreVersion4UuidsAndAllDistinct) {
  constexpr int kThreads = 8;
  constexpr int kIdsPerThread = 500;
  // Sized before any thread starts, so each thread appends to its own inner vector without a lock.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kIdsPerThread; ++i)
        ids[t].push_back(StompforgeFileUtils::GeneratePedalId());
    });
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> distinct;
  for (const auto& list : ids)
    for (const std::string& id : list) {
      EXPECT_TRUE(IsVersion4Uuid(id)) << id;
      distinct.insert(id);
    }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kIdsPerThread));
}

}  // namespace
