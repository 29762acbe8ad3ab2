#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pedal/StompforgeFileUtils.h"

namespace {

TEST(PedalIdThreads, IdsFromManyThreadsAreVersion4UuidsAndAllDistinct) {
  constexpr int kThreads = 8;
  constexpr int kIdsPerThread = 500;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kIdsPerThread; ++i)
        ids[t].push_back(StompforgeFileUtils::GeneratePedalId());
    });
  for (std::thread& thread : threads) thread.join();

  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> distinct;
  for (const auto& list : ids)
    for (const std::string& id : list) {
      EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
      distinct.insert(id);
    }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kIdsPerThread));
}

}  // namespace
