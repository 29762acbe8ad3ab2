// A capture whose file name has the most bytes a name may have is copied like any other, by
// quick setup and by an import: the copy's temporary file must fit too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/authoring/AuthoringRig.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kLongestCapture = std::string(251, 'c') + ".nam";

TEST(CaptureNameLength, CapturesWithTheLongestNamesAreCopiedByQuickSetupAndImport) {
  AuthoringRig rig;
  rig.Start();
  WriteFile(rig.sourceRoot / "captures" / kLongestCapture, "{\"long\":1}");
  WriteFile(rig.sourceRoot / "captures/Sub" / kLongestCapture, "{\"long\":2}");
  const json made =
      rig.Ask("quickSetupPedal",
              {{{"name", "Long names"}, {"namFolder", (rig.sourceRoot / "captures").string()}}});
  ASSERT_TRUE(authoringtest::IsWholeState(made)) << made.dump();
  const fs::path pedals = rig.web.PedalsFolder();
  EXPECT_EQ(ReadFile(pedals / "Long names/NAM" / kLongestCapture), "{\"long\":1}");
  EXPECT_EQ(ReadFile(pedals / "Long names/NAM/Sub" / kLongestCapture), "{\"long\":2}");

  const fs::path chosen = rig.sourceRoot / "export";
  WriteFile(chosen / "config.json", R"({"name":"Imported long names"})");
  WriteFile(chosen / "background.png", "picture");
  WriteFile(chosen / "NAM" / kLongestCapture, "{\"long\":3}");
  rig.web.services.choices.push_back(chosen);
  const json imported = rig.Ask("importPedalFolder", {});
  ASSERT_TRUE(authoringtest::IsWholeState(imported)) << imported.dump();
  EXPECT_EQ(ReadFile(pedals / "Imported long names/NAM" / kLongestCapture), "{\"long\":3}");
  EXPECT_EQ(rig.Look().names, (std::vector<std::string>{"Imported long names", "Long names"}));
}

}  // namespace
