#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pedal/SettingsStore.h"
#include "tests/support/TestFolder.h"

namespace {

TEST(PedalSettingsThreads, UpdatesOfDistinctKeysFromManyThreadsAreAllKept) {
  testsupport::TempFolder tmp;
  const auto file = tmp / "settings.json";
  constexpr int kThreads = 8;
  constexpr int kUpdates = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kUpdates; ++i) {
        EXPECT_TRUE(SettingsStore::Update(file, [&](nlohmann::json& doc) {
          doc["key" + std::to_string(t) + "_" + std::to_string(i)] = i;
        }));
        EXPECT_TRUE(SettingsStore::Read(file).is_object());
      }
    });
  for (auto& th : threads) th.join();
  const nlohmann::json doc = SettingsStore::Read(file);
  EXPECT_EQ(doc.size(), static_cast<size_t>(kThreads * kUpdates));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
