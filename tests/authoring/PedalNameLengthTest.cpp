// How long a pedal's folder name may be, over the three ways a pedal gets its name: quick
// setup, a renaming save and an import. A name whose folder name fits is taken, and the pedal
// can be saved afterwards; a longer one is refused with one sentence and nothing written.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "authoring/PedalFolders.h"
#include "tests/authoring/AuthoringRig.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using authoringtest::World;
using nlohmann::json;
using testsupport::WriteFile;

constexpr size_t kBound = 236;
static_assert(authoring::kMaxPedalFolderNameBytes == kBound);

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct NameCase {
  const char* what;
  std::string name;
  bool fits;
};

// Each name differs from the others in its first letter: no case is refused as a duplicate.
const std::vector<NameCase>& Cases() {
  static const std::vector<NameCase> cases = {
      {"at the bound", std::string(kBound, 'a'), true},
      {"at the bound once the folder rule drops trailing dots", std::string(kBound, 'b') + "..",
       true},
      {"two-byte letters at the bound", Repeat("\xC3\xA9", kBound / 2), true},
      {"one byte over", std::string(kBound + 1, 'c'), false},
      {"a three-byte letter across the bound", std::string(kBound - 2, 'd') + "\xE2\x82\xAC",
       false},
      {"255 bytes", std::string(255, 'e'), false},
      {"256 bytes", std::string(256, 'f'), false},
      {"256 bytes of two-byte letters", Repeat("\xC3\xBC", 128), false},
  };
  return cases;
}

json Refusal(const char* sentence) {
  return {{"error", sentence}};
}

int32_t IndexOfFolder(AuthoringRig& rig, const fs::path& folder) {
  const std::lock_guard<std::mutex> lock(rig.engine->repositoryLock);
  return authoring::PedalIndexOfFolder(rig.engine->repository, folder);
}

// A pedal that fits is usable afterwards: a save beside it needs its marker name.
void ExpectSaves(AuthoringRig& rig, const std::string& name) {
  int32_t index = -1;
  {
    const World world = rig.Look();
    for (size_t i = 0; i < world.names.size(); ++i)
      if (world.names[i] == name) index = static_cast<int32_t>(i);
  }
  ASSERT_GE(index, 0);
  EXPECT_TRUE(authoringtest::IsWholeState(
      rig.Ask("updatePedalSetup", {{{"slotIndex", index}, {"manufacturer", "Maker"}}})));
}

// A name that fits makes a usable pedal; a longer one is refused with nothing changed.
void ExpectMadeOrRefused(AuthoringRig& rig, const NameCase& c, const json& answer,
                         const World& before) {
  if (!c.fits) {
    EXPECT_EQ(answer, Refusal("This pedal name is too long."));
    EXPECT_EQ(rig.Look(), before);
    return;
  }
  ASSERT_TRUE(authoringtest::IsWholeState(answer)) << answer.dump();
  EXPECT_TRUE(fs::is_regular_file(rig.web.PedalsFolder() / authoring::PedalFolderName(c.name) /
                                  "config.json"));
  ExpectSaves(rig, c.name);
}

TEST(PedalNameLength, QuickSetupTakesFolderNamesUpToTheBound) {
  AuthoringRig rig;
  rig.Start();
  for (const NameCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const World before = rig.Look();
    const json answer =
        rig.Ask("quickSetupPedal", {{{"name", c.name}, {"namFolder", rig.source.string()}}});
    ExpectMadeOrRefused(rig, c, answer, before);
  }
}

TEST(PedalNameLength, ARenamingSaveTakesNamesUpToTheBound) {
  AuthoringRig rig;
  rig.WritePedal("a", "Alpha");
  // Made by hand (or by a version without the bound): its save marker cannot be named.
  rig.WritePedal(std::string(kBound + 1, 'z'), "Zeta");
  rig.Start();
  const fs::path alpha = rig.web.PedalsFolder() / "a";
  for (const NameCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const World before = rig.Look();
    const int32_t index = IndexOfFolder(rig, alpha);
    const json answer = rig.Ask("updatePedalSetup", {{{"slotIndex", index}, {"name", c.name}}});
    if (!c.fits) {
      EXPECT_EQ(answer, Refusal("This pedal name is too long."));
      EXPECT_EQ(rig.Look(), before);
      continue;
    }
    ASSERT_TRUE(authoringtest::IsWholeState(answer)) << answer.dump();
    // The folder keeps its name.
    EXPECT_EQ(rig.Look().names.at(static_cast<size_t>(IndexOfFolder(rig, alpha))), c.name);
  }
  const World before = rig.Look();
  const int32_t zeta = IndexOfFolder(rig, rig.web.PedalsFolder() / std::string(kBound + 1, 'z'));
  EXPECT_EQ(rig.Ask("updatePedalSetup", {{{"slotIndex", zeta}, {"manufacturer", "Maker"}}}),
            Refusal("This pedal's folder name is too long to save into."));
  EXPECT_EQ(rig.Look(), before);
}

TEST(PedalNameLength, AnImportTakesFolderNamesUpToTheBound) {
  AuthoringRig rig;
  rig.Start();
  for (size_t i = 0; i < Cases().size(); ++i) {
    const NameCase& c = Cases()[i];
    SCOPED_TRACE(c.what);
    const fs::path chosen = rig.sourceRoot / "exports" / std::to_string(i);
    WriteFile(chosen / "config.json", json({{"name", c.name}}).dump());
    WriteFile(chosen / "background.png", "picture");
    WriteFile(chosen / "NAM/Drive_1.nam", "{}");
    const World before = rig.Look();
    rig.web.services.choices.push_back(chosen);
    const json answer = rig.Ask("importPedalFolder", {});
    ExpectMadeOrRefused(rig, c, answer, before);
  }
}

}  // namespace
