// The first Load of the process removes the older token keys from the settings files. Its
// own executable: the clean-up runs once per process.
#include "services/Tone3000TokenStore.h"

#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(TokenScrub, TheFirstLoadRemovesOnlyTheOlderTokenKeysOfBothSettingsFiles) {
  testsupport::TempFolder home;
  testsupport::UseHome(home.path());
  const fs::path defaultFolder = home / ".local/share/Stompforge";
  const fs::path chosenFolder = home / "elsewhere/Stompforge";
  testsupport::WriteFile(defaultFolder / "programfolder.txt", chosenFolder.string() + "\n");
  const json legacy = {{"tone3000AccessToken", "a"}, {"tone3000RefreshToken", "r"},
                       {"tone3000ExpiresAt", 5},     {"tone3000LoggedInAt", 6},
                       {"favorites", {"Fuzz"}},      {"tone3000Other", true}};
  testsupport::WriteFile(chosenFolder / "settings.json", legacy.dump());
  testsupport::WriteFile(defaultFolder / "settings.json",
                         json({{"tone3000AccessToken", "b"}}).dump());

  // A file without those keys is left alone, down to its modification time.
  const fs::path clean = home / "clean/Stompforge";
  const std::string cleanText = json({{"favorites", json::array()}}).dump();
  testsupport::WriteFile(clean / "settings.json", cleanText);
  const auto cleanTime = fs::last_write_time(clean / "settings.json") - std::chrono::hours(1);
  fs::last_write_time(clean / "settings.json", cleanTime);

  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "");
  EXPECT_EQ(json::parse(testsupport::ReadFile(chosenFolder / "settings.json")),
            json({{"favorites", {"Fuzz"}}, {"tone3000Other", true}}));
  EXPECT_EQ(json::parse(testsupport::ReadFile(defaultFolder / "settings.json")), json::object());

  // Only the first Load cleans: keys written afterwards stay.
  testsupport::WriteFile(chosenFolder / "settings.json", legacy.dump());
  Tone3000TokenStore::Save({"access", "refresh", 0});
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "access");
  EXPECT_EQ(json::parse(testsupport::ReadFile(chosenFolder / "settings.json")), legacy);

  ScrubFile(clean / "settings.json");
  EXPECT_EQ(fs::last_write_time(clean / "settings.json"), cleanTime);
  EXPECT_EQ(testsupport::ReadFile(clean / "settings.json"), cleanText);
}

}  // namespace
