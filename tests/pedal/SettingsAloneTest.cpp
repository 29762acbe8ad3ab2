// A program that writes "settings.json" through the store alone, and never calls the pedal
// repository: the favourites it finds there are still kept within their bounds at the first
// write. The executable holds this file only, so that nothing else of the library is called.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "tests/support/TestFolder.h"

using nlohmann::json;

TEST(SettingsAlone, theFirstWriteKeepsTheFavouritesWithinTheirBounds) {
  testsupport::TempFolder folder;
  const auto settings = folder / "settings.json";
  json stored = json::array();
  for (int i = 0; i < 3; ++i) stored.push_back("Fuzz");
  const size_t most = PedalRepository::kMaxFavorites;
  for (size_t i = 0; i < most + 200; ++i) stored.push_back("Pedal " + std::to_string(i));
  testsupport::WriteFile(settings, json({{"favorites", stored}, {"accentColor", "#fff"}}).dump());

  ASSERT_TRUE(SettingsStore::Update(settings, [](json& doc) { doc["accentColor"] = "#000"; }));
  const json written = SettingsStore::Read(settings);
  ASSERT_TRUE(written["favorites"].is_array());
  // One "Fuzz" and the others up to the bound, none twice.
  EXPECT_EQ(written["favorites"].size(), most);
  EXPECT_EQ(written["favorites"][0], "Fuzz");
  EXPECT_EQ(written["favorites"][1], "Pedal 0");
  EXPECT_EQ(written["favorites"].back(), "Pedal " + std::to_string(most - 2));
  EXPECT_EQ(written["accentColor"], "#000");
}
