/*
 * Tests the look-up table on its own with made-up records: exact matches, misses, name order, and
 * first look-ups made by several threads at once.
 */
#include "windowing/shell/winlayer_functable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records whose names are out of order (reverse of sorted) and whose functions are their own
// index + 1, so a look-up's answer tells which record it found.
struct Records {
  explicit Records(size_t count) {
    // With 40 records, names[0] is "fn40" and names[39] is "fn1". All names are added before a
    // record takes a c_str(), since growth of the vector could move the strings and leave those
    // pointers dangling.
    for (size_t i = 0; i < count; ++i) names.push_back("fn" + std::to_string(count - i));
    for (size_t i = 0; i < count; ++i)
      records.push_back({names[i].c_str(), reinterpret_cast<void*>(uintptr_t{i + 1})});
  }
  void* Expected(size_t i) const { return reinterpret_cast<void*>(uintptr_t{i + 1}); }

  std::vector<std::string> names;
  std::vector<WinLayerNamedFunc> records;
};

TEST(FuncTable, FindsExactNamesOnlyAndKeepsRecordsInNameOrder) {
  Records r(40);
  WinLayerFuncTable table(r.records.data(), r.records.size());
  for (size_t i = 0; i < r.names.size(); ++i)
    EXPECT_EQ(table.Find(r.names[i].c_str()), r.Expected(i));
  for (const char* absent : {"FN1", "fn", "fn0", "fn41", "fn1 ", "", "zzz"})
    EXPECT_EQ(table.Find(absent), nullptr) << absent;
  EXPECT_EQ(table.Find(nullptr), nullptr);
  auto sorted = table.Records();
  ASSERT_EQ(sorted.size(), r.names.size());
  // The order is that of text, not numbers: "fn10" comes before "fn2".
  for (size_t i = 1; i < sorted.size(); ++i)
    EXPECT_LT(std::string(sorted[i - 1].name), std::string(sorted[i].name));
}

TEST(FuncTable, RacingFirstLookupsAllFindTheirFunctions) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    // Each round needs a new table, because a table has its first look-up only once.
    Records r(300);
    WinLayerFuncTable table(r.records.data(), r.records.size());
    std::latch start(kThreads);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (size_t k = 0; k < r.names.size(); ++k) {
          // 7 shares no factor with 300, so each thread visits each record once. Thread 1 starts
          // at 31, then 38, so the threads ask for different names.
          size_t i = (k * 7 + static_cast<size_t>(t) * 31) % r.names.size();
          if (table.Find(r.names[i].c_str()) != r.Expected(i)) ++wrong[t];
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
      EXPECT_EQ(wrong[t], 0) << "round " << round << " thread " << t;
  }
}

}  // namespace
