/*
 * Runs the built capture picker as a separate process and checks what a calling script sees: exit
 * status, standard output and standard error. Each test starts from the small pedal that the
 * fixture writes into a fresh folder, changes that folder where the case needs it, and passes a
 * pedal folder with its knob values through PickCapture. Status 0 comes with one line of output,
 * blank when no capture is chosen; 1 stands for a pedal that cannot be read and 2 for a bad
 * command line.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/ShellQuote.h"
#include "tests/support/TestFolder.h"
#include "tests/tools/ToolRuns.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::ToolRun;
using testsupport::WriteFile;
using testsupport::ShellQuoted;

namespace {

// Runs the tool in `workingFolder` with the arguments, capturing both streams.
ToolRun PickCapture(const fs::path& workingFolder, const std::vector<std::string>& arguments) {
  const fs::path errors = workingFolder / "stderr.txt";
  // The cd lets relative folders such as "./pedal/" resolve against the working folder, and the &&
  // keeps the tool from running elsewhere if it fails. Standard error goes to a file because popen
  // hands back standard output only.
  std::string command = "cd ";
  command.append(ShellQuoted(workingFolder.string())).append(" && ").append(ShellQuoted(PICK_CAPTURE_PATH));
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuoted(argument));
  command.append(" 2>").append(ShellQuoted(errors.string()));
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  // Reads up to end of file before pclose, so the tool neither blocks on a full pipe nor loses its
  // reader while still writing.
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512. The
  // -1 for any other ending matches no status the tests expect.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(errors);
  return run;
}

std::vector<std::string> Args(const std::string& folder, std::vector<std::string> values) {
  values.insert(values.begin(), folder);
  return values;
}

class PickCaptureTool : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "pedal/config.json", R"({"name": "Test", "knobs": [
      {"daw_parameter": 1, "nam_key": "Gain", "namValues": ["1", "2", "3", "4", "5"]},
      {"daw_parameter": 8, "toggle": true, "toggle_folder_0": "", "toggle_folder_1": "Dirty"}]})");
    // Value 2 has a capture only under Dirty, so the folder in an answer shows which way the
    // toggle went.
    for (const char* file : {"Gain_1.nam", "Gain_3.nam", "Gain_5.nam", "Dirty/Gain_2.nam"})
      WriteFile(tmp_ / "pedal/NAM" / file, "");
  }

  TempFolder tmp_;
};

TEST_F(PickCaptureTool, PrintsTheChosenCaptureRelativeToThePedalFolder) {
  struct Case {
    std::string folder;
    std::vector<std::string> values;
    std::string expected;
  };
  // The first value turns the Gain knob over its five values: 0.5 is the middle one, 3, and 1 is
  // the last, 5. Both -0.25 and nan end at the first. With the eighth value at 0.75 the toggle is
  // on, and Gain_2 is the answer at 0.5 because Dirty holds nothing else.
  const std::vector<Case> cases = {
      {"pedal", {"0.5", "0", "0", "0", "0", "0", "0", "0"}, "NAM/Gain_3.nam\n"},
      {"./pedal/", {"1", "0", "0", "0", "0", "0", "0", "0"}, "NAM/Gain_5.nam\n"},
      {"pedal", {"-0.25", "0", "0", "0", "0", "0", "0", "0"}, "NAM/Gain_1.nam\n"},
      {"pedal", {"nan", "0", "0", "0", "0", "0", "0", "0"}, "NAM/Gain_1.nam\n"},
      {"pedal", {"5e-1", "0", "0", "0", "0", "0", "0", "0.75"}, "NAM/Dirty/Gain_2.nam\n"},
      {tmp_.path().string() + "/pedal/../pedal",
       {"1", "0", "0", "0", "0", "0", "0", "0"},
       "NAM/Gain_5.nam\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = PickCapture(tmp_.path(), Args(c.folder, c.values));
    EXPECT_EQ(run.status, 0) << c.folder << " " << c.values[0];
    EXPECT_EQ(run.out, c.expected) << c.folder << " " << c.values[0];
    EXPECT_EQ(run.err, "");
  }
}

// The toggle still points at Dirty, which is gone. Gain_1.nam in NAM itself would suit a knob at
// 0, but the tool must not fall back to it.
TEST_F(PickCaptureTool, PrintsAnEmptyLineWhenNothingIsChosen) {
  fs::remove_all(tmp_ / "pedal/NAM/Dirty");
  const ToolRun run =
      PickCapture(tmp_.path(), Args("pedal", {"0", "0", "0", "0", "0", "0", "0", "1"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n");
}

TEST_F(PickCaptureTool, ChoosesNothingThroughAFolderLinkedOutOfNam) {
  fs::remove_all(tmp_ / "pedal/NAM/Dirty");
  WriteFile(tmp_ / "outside/Gain_2.nam", "");
  // A relative link target counts from the link's own folder, pedal/NAM, so this reaches the
  // outside folder and its Gain_2.nam. The blank answer is therefore not due to a dangling link.
  fs::create_symlink("../../outside", tmp_ / "pedal/NAM/Dirty");
  const ToolRun run =
      PickCapture(tmp_.path(), Args("pedal", {"0", "0", "0", "0", "0", "0", "0", "1"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n");
  EXPECT_EQ(run.err, "");
}

// Three ways to have no config: no folder at all, a folder without config.json, and one where
// config.json is itself a folder.
TEST_F(PickCaptureTool, RefusesAFolderWithoutAReadableConfig) {
  fs::create_directories(tmp_ / "folder-config/config.json");
  for (const char* folder : {"missing", "pedal/NAM", "folder-config"}) {
    const ToolRun run =
        PickCapture(tmp_.path(), Args(folder, {"0", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(run.status, 1) << folder;
    EXPECT_EQ(run.out, "") << folder;
    ASSERT_FALSE(run.err.empty()) << folder;
    // The first line feed is also the last character, so the message is exactly one complete line.
    // The check above keeps size() - 1 from wrapping around.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST_F(PickCaptureTool, RefusesWrongArguments) {
  // Seven and nine values stand on either side of the eight required; "0.5abc" shows that a number
  // followed by other text is refused, not cut short.
  const std::vector<std::vector<std::string>> cases = {
      {},
      Args("pedal", {"0", "0", "0", "0", "0", "0", "0"}),
      Args("pedal", {"0", "0", "0", "0", "0", "0", "0", "0", "0"}),
      Args("pedal", {"0", "0", "x", "0", "0", "0", "0", "0"}),
      Args("pedal", {"0", "0", "0.5abc", "0", "0", "0", "0", "0"}),
      Args("pedal", {"0", "0", "", "0", "0", "0", "0", "0"}),
  };
  for (const auto& arguments : cases) {
    const ToolRun run = PickCapture(tmp_.path(), arguments);
    EXPECT_EQ(run.status, 2) << arguments.size();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: stompforge-pick-capture"), std::string::npos);
  }
}

}  // namespace
