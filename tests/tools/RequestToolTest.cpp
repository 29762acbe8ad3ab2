// stompforge-request, run as a checking script runs it: requests on standard input, one
// JSON line per answer or push on standard output, in the program folder of the HOME given.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/PngHeader.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::ShellQuoted;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

struct RequestRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

// The engine's patch after a finished capture request: the idle pass that sends it comes
// whenever the loader is done, so how many of them a run prints depends on its speed.
bool IsCaptureStatus(const std::string& line) {
  const json value = json::parse(line, nullptr, false);
  return value.is_object() && value.contains("patch") && value["patch"].is_object() &&
         value["patch"].contains("inputGainDb");
}

// The tool's output lines, the capture status patches left out.
std::vector<std::string> AnswerLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    if (!IsCaptureStatus(line)) lines.push_back(std::move(line));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// Runs the tool for the user whose home is `home`, with `input` on standard input. The
// capture status patches are left out. `prefix` goes before the tool on the command line.
RequestRun Request(const fs::path& home, const std::vector<std::string>& arguments,
                   const std::string& input, const std::string& prefix = {}) {
  WriteFile(home / "input.txt", input);
  std::string command = "HOME=" + ShellQuoted(home.string()) +
                        " XDG_DATA_HOME=" + ShellQuoted((home / ".local/share").string()) +
                        " XDG_CONFIG_HOME=" + ShellQuoted((home / ".config").string()) + " " +
                        prefix + ShellQuoted(REQUEST_PATH);
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuoted(argument));
  command.append(" <").append(ShellQuoted((home / "input.txt").string()));
  command.append(" 2>").append(ShellQuoted((home / "stderr.txt").string()));
  RequestRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(home / "stderr.txt");
  run.lines = AnswerLines(out);
  return run;
}

// Runs the tool in the background until it has printed its first line, then stops it: for
// requests that leave it waiting (a sign-in waits for its callback).
RequestRun RequestUntilFirstLine(const fs::path& home, const std::string& input) {
  WriteFile(home / "input.txt", input);
  const std::string in = ShellQuoted(home.string());
  const std::string command = "cd " + in + " && (HOME=" + in + " XDG_DATA_HOME=" + in +
                              "/.local/share XDG_CONFIG_HOME=" + in + "/.config " +
                              ShellQuoted(REQUEST_PATH) +
                              " <input.txt >out.txt 2>stderr.txt & tool=$!; waited=0;"
                              " while [ $waited -lt 600 ] && ! grep -q . out.txt 2>/dev/null; do"
                              " sleep 0.1; waited=$((waited + 1)); done;"
                              " sleep 0.2; kill $tool 2>/dev/null; wait $tool)";
  RequestRun run;
  run.status = std::system(command.c_str());
  run.err = ReadFile(home / "stderr.txt");
  std::string out = ReadFile(home / "out.txt");
  out.erase(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);  // whole lines
  run.lines = AnswerLines(out);
  return run;
}

TEST(RequestTool, answersEachRequestAsOneJsonLineInTheUsersProgramFolder) {
  TempFolder home;
  const fs::path pedals = home / ".local/share/Stompforge/Pedals";
  WriteFile(pedals / "Drive/config.json", R"({"id":"d-1","name":"Drive"})");
  const std::string image = home.Write("Pictures/Chrome Knob.png", testsupport::PngHeader(64, 64));
  const std::string input = R"({"name":"getState","resultId":1})"
                            "\n"
                            "not json\n"
                            "[1]\n"
                            R"({"name":5,"resultId":6})"
                            "\n"
                            R"({"name":"selectPedal","params":[2]})"
                            "\n"
                            R"({"name":"setKnobValue","params":[0,0,0.5]})"
                            "\n"
                            R"({"name":"selectPedal","params":["two"]})"
                            "\n"
                            R"({"name":"chooseControlImage","resultId":2,"params":["knob"]})"
                            "\n"
                            R"({"name":"chooseControlImage","resultId":3,"params":["knob"]})"
                            "\n"
                            R"({"name":"setOutputMuted","resultId":4,"params":[false]})"
                            "\n"
                            R"({"name":"getState"})";  // the last line without a line feed
  const RequestRun run = Request(home.path(), {"--choose", image}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 7u) << run.err;
  std::vector<json> lines;
  for (const std::string& line : run.lines) lines.push_back(json::parse(line));

  const json& state = lines[0].at("result");
  EXPECT_EQ(lines[0].at("resolve"), 1);
  EXPECT_EQ(state.at("pedalsFolder"), pedals.string());
  EXPECT_EQ(state.at("pedals").at(0).at("id"), "d-1");
  // Compact, keys in byte order, as the page receives it.
  EXPECT_EQ(run.lines[0].rfind(R"({"resolve":1,"result":{"accentColor":)", 0), 0u);

  EXPECT_EQ(
      lines[1],
      json({{"patch",
             {{"__patch", true}, {"currentPedalIndex", 2}, {"activeNamFileName", "Loading..."}}}}));
  EXPECT_EQ(lines[2],
            json({{"patch", {{"error", "The requested action could not be completed."}}}}));
  EXPECT_EQ(lines[3].at("resolve"), 2);
  EXPECT_EQ(lines[3].at("result").at("controlAssets").at("knob").at(0).at("id"), "Chrome_Knob.png");
  EXPECT_EQ(lines[4], json({{"resolve", 3}, {"result", {{"__patch", true}}}}));  // cancelled
  EXPECT_EQ(lines[5],
            json({{"resolve", 4}, {"result", {{"__patch", true}, {"outputMuted", false}}}}));
  EXPECT_EQ(lines[6].at("state").at("currentPedalIndex"), 2);
  EXPECT_TRUE(fs::is_regular_file(home / ".local/share/Stompforge/Control Assets/knob" /
                                  "Chrome_Knob.png"));
}

// The sign-in opens no browser: its page is printed, and the sign-in then waits for a
// callback that never comes (the tool is stopped once it has printed the page).
TEST(RequestTool, printsTheSignInPageInsteadOfOpeningIt) {
  TempFolder home;
  // The callback port is fixed and inside the system's range for outgoing connections: a
  // local connection of another process may hold it for a moment, so a refused port is
  // tried again.
  RequestRun run;
  for (int attempt = 0; attempt < 20; ++attempt) {
    run = RequestUntilFirstLine(home.path(), R"({"name":"loginTone3000","resultId":7})");
    if (run.lines.empty() || run.lines[0].find("callback port") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_FALSE(run.lines.empty()) << run.err;
  const json first = json::parse(run.lines[0]);
  ASSERT_TRUE(first.contains("open")) << run.lines[0];
  const std::string url = first.at("open");
  EXPECT_EQ(url.rfind("https://www.tone3000.com/api/v1/oauth/authorize?", 0), 0u) << url;
  EXPECT_NE(url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos) << url;
}

// Run from the build tree, the tool finds the pedal template where the program finds it.
TEST(RequestTool, makesAPedalByQuickSetupFromTheBuildTree) {
  TempFolder home;
  for (const char* capture : {"Fuzz_Gain_1.nam", "Fuzz_Gain_5.nam"})
    home.Write(std::string("captures/") + capture, R"({"version":"0.5.0"})");
  const json request = {
      {"name", "quickSetupPedal"},
      {"resultId", 1},
      {"params", {{{"name", "Fuzz"}, {"namFolder", (home / "captures").string()}}}}};
  const RequestRun run = Request(home.path(), {}, request.dump() + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.lines.empty()) << run.err;
  const json answer = json::parse(run.lines[0]);
  EXPECT_EQ(answer.at("resolve"), 1);
  ASSERT_TRUE(answer.at("result").contains("pedals")) << run.lines[0];
  EXPECT_EQ(answer.at("result").at("pedals").at(0).at("name"), "Fuzz");
  const fs::path pedal = home / ".local/share/Stompforge/Pedals/Fuzz";
  EXPECT_EQ(ReadFile(pedal / "background.png"),
            ReadFile(fs::path(STOMPFORGE_SOURCE_DIR) / "resources/web/template/background.png"));
  EXPECT_TRUE(fs::is_regular_file(pedal / "NAM/Fuzz_Gain_5.nam"));
}

TEST(RequestTool, refusesUnknownArguments) {
  TempFolder home;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--open"}, std::vector<std::string>{"--choose"}}) {
    const RequestRun run = Request(home.path(), arguments, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.err.find("usage: stompforge-request"), std::string::npos) << run.err;
  }
}

}  // namespace
