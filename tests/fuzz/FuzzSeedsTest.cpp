// The web-call fuzzer mutates what its seeds hold: a request no seed sends is reached only if
// the mutator happens to spell its name. Every request the bridge answers must have a seed
// that runs its handler, and its name must be in the target's dictionary.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "web/WebCalls.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = STOMPFORGE_SOURCE_DIR;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the bridge's table, read from its source: the table is the code's own list
// of what the bridge answers, and keeps it to itself.
std::vector<std::string> AnsweredNames() {
  const std::string table = ReadText(kSource / "web/WebCallTable.cpp");
  const std::regex row(R"re(WebCallRow\{\s*"([^"]+)")re");
  std::vector<std::string> names;
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

// The parts of a fuzz_web_call input (fuzz/support/FuzzSupport.h's Parts).
std::vector<std::string> Parts(const std::string& input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = input.find("\n--\n", start)) != std::string::npos; start = at + 4)
    parts.push_back(input.substr(start, at - start));
  parts.push_back(input.substr(start));
  return parts;
}

// The names whose handler some seed runs: a known name with the parameters its row needs,
// and for a request answered later a result id (the frame runs none without one).
std::set<std::string> SeededNames() {
  std::set<std::string> reached;
  for (const auto& seed : fs::directory_iterator(kSource / "fuzz/corpus/fuzz_web_call"))
    for (const std::string& part : Parts(ReadText(seed.path()))) {
      const basetext::JsonText read = basetext::ReadJsonText(part);
      if (read.refusal != basetext::JsonRefusal::kNone || !read.value.is_object()) continue;
      const nlohmann::json& call = read.value;
      if (!call.contains("name") || !call["name"].is_string()) continue;
      const std::string name = call["name"];
      const webbridge::WebCallRow* row = webbridge::FindWebCall(name);
      if (row == nullptr) continue;
      const nlohmann::json params = call.value("params", nlohmann::json::array());
      const bool numbered = call.contains("resultId") && call["resultId"].is_number() &&
                            call["resultId"].get<double>() >= 1;
      if (webbridge::HasRequiredParams(*row, params) &&
          (row->answer != webbridge::WebAnswer::Deferred || numbered))
        reached.insert(name);
    }
  return reached;
}

// The words of a libFuzzer dictionary, with the escapes \\ and \" read.
std::set<std::string> DictionaryWords(const fs::path& file) {
  std::set<std::string> words;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (line.starts_with('#') || open == std::string::npos || close <= open) continue;
    std::string word;
    for (size_t at = open + 1; at < close; ++at) {
      if (line[at] == '\\' && at + 1 < close && (line[at + 1] == '\\' || line[at + 1] == '"')) ++at;
      word.push_back(line[at]);
    }
    words.insert(word);
  }
  return words;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
  return all;
}

TEST(FuzzSeeds, TheTableIsReadWhole) {
  const std::vector<std::string> names = AnsweredNames();
  const std::string table = ReadText(kSource / "web/WebCallTable.cpp");
  size_t rows = 0;
  for (size_t at = 0; (at = table.find("WebCallRow{", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(names.size(), rows);
  EXPECT_GE(names.size(), 50u);
  for (const std::string& name : names)
    EXPECT_NE(webbridge::FindWebCall(name), nullptr) << name << " is read but not answered";
}

TEST(FuzzSeeds, EveryRequestTheBridgeAnswersHasASeedThatRunsIt) {
  const std::set<std::string> seeded = SeededNames();
  std::vector<std::string> missing;
  for (const std::string& name : AnsweredNames())
    if (!seeded.contains(name)) missing.push_back(name);
  EXPECT_TRUE(missing.empty()) << "no seed of fuzz_web_call runs " << Joined(missing)
                               << " (seed it in fuzz/make_corpus.cpp, then "
                                  "scripts/run-fuzz --corpus)";
}

TEST(FuzzSeeds, EveryRequestNameIsInTheWebCallDictionary) {
  const std::set<std::string> words =
      DictionaryWords(kSource / "fuzz/dictionaries/fuzz_web_call.dict");
  std::vector<std::string> missing;
  // A name as the request's JSON text holds it, or bare.
  for (const std::string& name : AnsweredNames())
    if (!words.contains('"' + name + '"') && !words.contains(name)) missing.push_back(name);
  EXPECT_TRUE(missing.empty()) << "fuzz/dictionaries/fuzz_web_call.dict lacks " << Joined(missing);
}

TEST(FuzzSeeds, EveryTargetHasItsDictionary) {
  std::vector<std::string> targets;
  for (const auto& folder : fs::directory_iterator(kSource / "fuzz/corpus"))
    targets.push_back(folder.path().filename().string());
  std::vector<std::string> dictionaries;
  for (const auto& file : fs::directory_iterator(kSource / "fuzz/dictionaries"))
    if (file.path().extension() == ".dict") dictionaries.push_back(file.path().stem().string());
  std::sort(targets.begin(), targets.end());
  std::sort(dictionaries.begin(), dictionaries.end());
  EXPECT_EQ(dictionaries, targets);
  for (const std::string& target : targets)
    EXPECT_FALSE(DictionaryWords(kSource / "fuzz/dictionaries" / (target + ".dict")).empty())
        << target;
}

}  // namespace
