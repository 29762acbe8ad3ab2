#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PedalSettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseHome(home.path());
    settings = home / ".local/share/Stompforge/settings.json";
  }
  void Settings(const std::string& text) { WriteFile(settings, text); }
  TempFolder home;
  fs::path settings;
};

TEST_F(PedalSettingsFixture, LoadsTheModelSizeFromEitherKey) {
  const struct {
    const char* file;  // nullptr: no settings file
    float size;
  } cases[] = {
      {nullptr, 0.0f},
      {R"({"modelSize":1.7})", 1.0f},
      {R"({"modelSize":-0.2})", 0.0f},
      {R"({"modelSize":0.25})", 0.25f},
      {R"({"modelSize":null})", 1.0f},
      {R"({"modelSize":"0.5"})", 1.0f},
      {R"({"modelSize":[0.5]})", 1.0f},
      {R"({"modelSize":true})", 1.0f},
      {R"({"modelSize":false})", 0.0f},
      {R"({"modelFull":false})", 0.0f},
      {R"({"modelFull":true})", 1.0f},
      {R"({"modelFull":"no"})", 1.0f},
      {R"({"modelFull":true,"modelSize":0.5})", 0.5f},
      {R"({"modelSize":1e300})", 1.0f},
      {"not json", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    fs::remove(settings);
    if (c.file) Settings(c.file);
    EXPECT_EQ(PedalRepository::LoadModelSize(), c.size);
  }
}

TEST_F(PedalSettingsFixture, SavesTheModelSizeAsTheWidenedFloat) {
  const struct {
    float saved;
    double stored;
  } cases[] = {{0.3f, static_cast<double>(0.3f)}, {5.0f, 1.0}, {-1.0f, 0.0}, {0.5f, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    PedalRepository::SaveModelSize(c.saved);
    const json doc = json::parse(ReadFile(settings));
    EXPECT_EQ(doc["modelSize"].get<double>(), c.stored);
    EXPECT_EQ(PedalRepository::LoadModelSize(), static_cast<float>(c.stored));
  }
  EXPECT_NE(json::parse(ReadFile(settings)).dump(), "0.3");
}

TEST_F(PedalSettingsFixture, KeepsFavouritesInOrderWithStringsOnly) {
  EXPECT_TRUE(PedalRepository::LoadFavorites().empty());
  Settings(R"({"favorites":["Fuzz",3,"Boost","Fuzz"],"accentColor":"#fff"})");
  EXPECT_EQ(PedalRepository::LoadFavorites(), (std::vector<std::string>{"Fuzz", "Boost"}));
  Settings(R"({"favorites":"Fuzz"})");
  EXPECT_TRUE(PedalRepository::LoadFavorites().empty());

  Settings(R"({"favorites":["x"],"accentColor":"#fff"})");
  PedalRepository::SaveFavorites({"Zed", "\xC3\x89tude"});
  EXPECT_EQ(PedalRepository::LoadFavorites(), (std::vector<std::string>{"Zed", "\xC3\x89tude"}));
  EXPECT_EQ(SettingsStore::Read(settings)["accentColor"], "#fff");
}

// Older versions stored any name a page sent, and every repeat of it: such a list still loads,
// with the user's own names in their order, and the next save writes only those.
TEST_F(PedalSettingsFixture, KeepsFavouritesBoundedWhateverTheFileHolds) {
  constexpr size_t kLongest = PedalRepository::kMaxFavoriteNameBytes;
  json stored = json::array({"Fuzz", std::string(kLongest + 1, 'x'), std::string(kLongest, 'y')});
  for (int i = 0; i < 5000; ++i) stored.push_back("Fuzz");
  for (size_t i = 0; i < PedalRepository::kMaxFavorites + 10; ++i)
    stored.push_back("Pedal " + std::to_string(i));
  Settings(json({{"favorites", stored}, {"accentColor", "#fff"}}).dump());

  std::vector<std::string> expected = {"Fuzz", std::string(kLongest, 'y')};
  for (size_t i = 0; expected.size() < PedalRepository::kMaxFavorites; ++i)
    expected.push_back("Pedal " + std::to_string(i));
  EXPECT_EQ(PedalRepository::LoadFavorites(), expected);

  std::vector<std::string> saved = PedalRepository::LoadFavorites();
  saved.insert(saved.begin(), {"Boost", "Fuzz", std::string(kLongest + 1, 'z')});
  ASSERT_TRUE(PedalRepository::SaveFavorites(saved));
  expected.insert(expected.begin(), "Boost");
  expected.pop_back();
  EXPECT_EQ(SettingsStore::Read(settings)["favorites"], json(expected));
  EXPECT_EQ(SettingsStore::Read(settings)["accentColor"], "#fff");

  // Any other write of the file keeps the bound too: the list is never written back whole.
  Settings(json({{"favorites", stored}, {"accentColor", "#fff"}}).dump());
  ASSERT_TRUE(SettingsStore::Update(settings, [](json& doc) { doc["accentColor"] = "#000"; }));
  std::vector<std::string> kept = {"Fuzz", std::string(kLongest, 'y')};
  for (size_t i = 0; kept.size() < PedalRepository::kMaxFavorites; ++i)
    kept.push_back("Pedal " + std::to_string(i));
  EXPECT_EQ(SettingsStore::Read(settings)["favorites"], json(kept));
  EXPECT_EQ(SettingsStore::Read(settings)["accentColor"], "#000");
  // A value that is no list is left as it is.
  Settings(R"({"favorites":"Fuzz"})");
  ASSERT_TRUE(SettingsStore::Update(settings, [](json& doc) { doc["x"] = 1; }));
  EXPECT_EQ(SettingsStore::Read(settings)["favorites"], "Fuzz");
}

TEST_F(PedalSettingsFixture, WritesSortedIndentedUtf8WithoutFinalNewline) {
  PedalRepository::SavePedalsFolder("/data/Pedals \xC3\xA9");
  PedalRepository::SaveModelSize(0.5f);
  PedalRepository::SaveFavorites({"B", "a"});
  EXPECT_EQ(ReadFile(settings),
            "{\n"
            "  \"favorites\": [\n"
            "    \"B\",\n"
            "    \"a\"\n"
            "  ],\n"
            "  \"modelSize\": 0.5,\n"
            "  \"pedalsFolder\": \"/data/Pedals \xC3\xA9\"\n"
            "}");
  EXPECT_EQ(FolderEntries(settings.parent_path()), (std::vector<std::string>{"settings.json"}));
}

TEST_F(PedalSettingsFixture, SavesAndRemovesThePedalsFolder) {
  PedalRepository::SavePedalsFolder("/x/Stompforge");
  EXPECT_EQ(SettingsStore::Read(settings)["pedalsFolder"], "/x/Stompforge/Pedals");
  PedalRepository::SavePedalsFolder("/y/tonevault");
  EXPECT_EQ(SettingsStore::Read(settings)["pedalsFolder"], "/y/tonevault/Pedals");
  PedalRepository::SavePedalsFolder("");
  EXPECT_FALSE(SettingsStore::Read(settings).contains("pedalsFolder"));
  EXPECT_EQ(PedalRepository::PedalsFolder(), settings.parent_path() / "Pedals");
}

TEST_F(PedalSettingsFixture, ReadsAnythingButAnObjectAsEmpty) {
  for (const char* text : {"", "[1]", "3", "{\"a\":1} x", "{\"a\":1 // c\n}", "\xFF{}"}) {
    SCOPED_TRACE(text);
    Settings(text);
    EXPECT_EQ(SettingsStore::Read(settings), json::object());
  }
  EXPECT_EQ(SettingsStore::Read(home / "missing/settings.json"), json::object());
}

TEST_F(PedalSettingsFixture, KeepsAnUnparsableFileBeforeReplacingIt) {
  Settings("{\"favorites\": [\"Fuzz\"");
  PedalRepository::SaveFavorites({"Boost"});
  EXPECT_EQ(json::parse(ReadFile(settings)), json::parse(R"({"favorites":["Boost"]})"));
  EXPECT_EQ(ReadFile(settings.string() + ".unreadable-1"), "{\"favorites\": [\"Fuzz\"");

  // A later unreadable file goes beside it under the next free name.
  Settings("[]");
  PedalRepository::SaveModelSize(1.0f);
  EXPECT_EQ(ReadFile(settings.string() + ".unreadable-2"), "[]");
  EXPECT_EQ(FolderEntries(settings.parent_path()),
            (std::vector<std::string>{"settings.json", "settings.json.unreadable-1",
                                      "settings.json.unreadable-2"}));
}

// A file grown past the bound (by hand, or by another program) is not parsed, whatever it
// holds: its settings read as defaults, the reading says why, and the next write keeps it whole
// beside the new file.
TEST_F(PedalSettingsFixture, AFileLargerThanTheBoundIsNotReadAndIsKeptAsideWhole) {
  const auto fileOf = [](size_t size) {
    const std::string head = R"({"favorites":["Fuzz"],"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  Settings(fileOf(SettingsStore::kMaxFileBytes));
  EXPECT_EQ(PedalRepository::LoadFavorites(), std::vector<std::string>{"Fuzz"});
  EXPECT_EQ(SettingsStore::ReadWithProblem(settings).problem, "");

  const std::string large = fileOf(SettingsStore::kMaxFileBytes + 1);
  Settings(large);
  testing::internal::CaptureStderr();
  const SettingsStore::Reading reading = SettingsStore::ReadWithProblem(settings);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reading.document, json::object());
  const std::string problem =
      "settings.json is larger than 8 MiB, so it was not read: the settings show their defaults, "
      "and the next change keeps the file aside as settings.json.unreadable-1 (or the next free "
      "number) before writing a new one.";
  EXPECT_EQ(reading.problem, problem);
  EXPECT_EQ(log, "Stompforge: " + settings.string() + ": " + problem + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PedalRepository::LoadFavorites(), std::vector<std::string>{});
  EXPECT_TRUE(PedalRepository::SaveModelSize(0.5f));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(settings), "{\n  \"modelSize\": 0.5\n}");
  EXPECT_EQ(ReadFile(settings.string() + ".unreadable-1"), large);
}

TEST_F(PedalSettingsFixture, NeverReplacesAFileItCannotOpen) {
  fs::create_directories(settings.parent_path());
  fs::create_symlink("settings.json", settings);  // exists, but opening it fails
  EXPECT_EQ(SettingsStore::Read(settings), json::object());
  EXPECT_FALSE(SettingsStore::Update(settings, [](json& doc) { doc["x"] = 1; }));
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(FolderEntries(settings.parent_path()), (std::vector<std::string>{"settings.json"}));

  // Nor one that is no regular file; a FIFO is not even waited on.
  fs::remove(settings);
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  EXPECT_EQ(SettingsStore::Read(settings), json::object());
  EXPECT_FALSE(SettingsStore::Update(settings, [](json& doc) { doc["x"] = 1; }));
  EXPECT_TRUE(fs::is_fifo(settings));
}

TEST_F(PedalSettingsFixture, RefusesInvalidUtf8AndLeavesTheFileAsItWas) {
  Settings(R"({"pedalsFolder":"/old"})");
  PedalRepository::SavePedalsFolder(fs::path("/data/\xFF\xFE"));
  EXPECT_EQ(ReadFile(settings), R"({"pedalsFolder":"/old"})");
  EXPECT_FALSE(SettingsStore::Update(settings, [](json& doc) { doc["k"] = std::string("\xC3"); }));
  EXPECT_EQ(ReadFile(settings), R"({"pedalsFolder":"/old"})");
  EXPECT_EQ(FolderEntries(settings.parent_path()), (std::vector<std::string>{"settings.json"}));
}

TEST_F(PedalSettingsFixture, UpdateReportsEveryOutcome) {
  // Creates the missing folder and file.
  const fs::path deep = home / "a/b/settings.json";
  EXPECT_TRUE(SettingsStore::Update(deep, [](json& doc) { doc["k"] = 1; }));
  EXPECT_EQ(ReadFile(deep), "{\n  \"k\": 1\n}");

  // An error of the modification passes through and nothing is written.
  EXPECT_THROW(SettingsStore::Update(deep, [](json&) { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_THROW(SettingsStore::Update(deep, std::function<void(json&)>()), std::bad_function_call);
  EXPECT_EQ(ReadFile(deep), "{\n  \"k\": 1\n}");

  // A folder that cannot be created fails without writing.
  WriteFile(home / "blocker", "file");
  EXPECT_FALSE(
      SettingsStore::Update(home / "blocker/settings.json", [](json& doc) { doc["k"] = 1; }));

  // A target that is a folder cannot be replaced; its temporary file is removed.
  fs::create_directories(home / "dir/settings.json");
  EXPECT_FALSE(SettingsStore::Update(home / "dir/settings.json", [](json& doc) { doc["k"] = 1; }));
  EXPECT_EQ(FolderEntries(home / "dir"), (std::vector<std::string>{"settings.json"}));
}

}  // namespace
