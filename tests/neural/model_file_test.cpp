// Reading a capture's text without its whole tree: the same model and the same refusals as
// the parsed document, whatever the order and shape of the file's keys.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/model_file.h"
#include "tests/support/ManyWeightsCapture.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TestFolder.h"

namespace neural {
namespace {

using nlohmann::json;

// A valid Linear capture of 3 taps and a bias, its "weights" replaced by `weights` and
// `before`/`after` spliced around its keys as raw text.
std::string Text(const std::string& weights, const std::string& before = "",
                 const std::string& after = "") {
  return "{" + before +
         R"("version":"0.5.4","architecture":"Linear",)"
         R"("config":{"receptive_field":3,"bias":true},"weights":)" +
         weights + after + "}";
}

TEST(ModelFileText, EachShapeOfFileLoadsOrIsRefusedAsItsParsedDocumentIs) {
  const std::string good = "[0.5,-0.25,0.125,1]";
  const std::vector<std::string> texts = {
      Text(good),
      Text("[1,0,true,false]"),               // booleans count as 1 and 0
      Text("[1,0,18446744073709551615,-3]"),  // integers of every width
      Text("[0.5,-0.25,0.125,1e39]"),         // beyond float
      Text("[0.5,-0.25,0.125]"),              // one short
      Text("[0.5,-0.25,0.125,1,2]"),          // one over
      Text("[0.5,\"x\",0.125,1e39]"),         // a string before the float range fault
      Text("[0.5,null,[1,[2]],1]"),           // null before a nested list
      Text("[0.5,{\"a\":[1]},\"x\",1]"),      // an object first
      Text("[[0.5],-0.25,0.125,1]"),
      Text("{\"a\":[1,2,3,4]}"),
      Text("\"0.5,-0.25,0.125,1\""),
      Text("null"),
      Text("4"),
      Text("[]"),
      // Later keys replace earlier ones, the weights too.
      Text(good, R"("weights":["x"],)"),
      Text("[\"x\"]", "", ",\"weights\":" + good),
      Text(good, "", R"(,"weights":{"a":1})"),
      Text(good, "", R"(,"version":"0.4.0")"),
      // Keys the loader never reads, of any shape, before and after the weights.
      Text(good, R"("junk":[[1,2],{"weights":[1]}],"notes":"x",)", R"(,"more":{"a":[null]})"),
      // The weights first: every other key arrives after them.
      R"({"weights":[0.5,-0.25,0.125,1],"sample_rate":48000,"config":{"receptive_field":3,)"
      R"("bias":true},"metadata":{"loudness":-20},"architecture":"Linear","version":"0.5.4"})",
      R"({"weights":[1,2,3,4],"version":"0.5.4","architecture":"Linear","sample_rate":0,)"
      R"("config":{"receptive_field":3,"bias":true}})",
      R"({"weights":[1,2,3,4]})",
      // Weights first and too many: refused for their count once the configuration is known.
      R"({"weights":[1,2,3,4,5],"version":"0.5.4","architecture":"Linear",)"
      R"("config":{"receptive_field":3,"bias":true}})",
      // A longer list replaced by a later key: the later one is read.
      Text(good, R"("weights":[1,2,3,4,5,6,7,8],)"),
      R"([1,2,3])",
      R"("a model")",
      R"(3)",
  };
  for (const std::string& text : texts) {
    const std::string expected = testing::LoadError(json::parse(text));
    EXPECT_EQ(testing::LoadErrorOfText(text), expected) << text;
  }
  // Nested models keep their own weights in the tree; a container's own list is not used, but
  // it is still refused where the parsed document's would be.
  json container = testing::ContainerFile(
      {{0.5, testing::LinearFile(8, true, 3)}, {1.0, testing::LstmFile(3, 4)}});
  EXPECT_EQ(testing::LoadErrorOfText(container.dump()), "(loaded)");
  for (const json& weights : {json::array({1, 2, 3}), json::array({1e39}), json("x")}) {
    container["weights"] = weights;
    EXPECT_EQ(testing::LoadErrorOfText(container.dump()), testing::LoadError(container)) << weights;
  }
}

// The text is not scanned ahead of the parser any more: its faults are still refused, each at
// the first one the parser meets.
TEST(ModelFileText, NulBytesAndDeepNestingAreRefusedWhereverTheyStand) {
  const std::string good = "[0.5,-0.25,0.125,1]";
  const auto nested = [](int levels) {
    return std::string(static_cast<size_t>(levels), '[') +
           std::string(static_cast<size_t>(levels), ']');
  };
  const std::string nul(1, '\0');
  const std::string deep = "model.nam nests deeper than 64 levels.";
  struct Case {
    std::string text;
    std::string refusal;  // the end of the message; empty when the file loads
  } cases[] = {
      // The parser alone would stop at the NUL and take the object before it.
      {Text(good) + nul + "junk", "parse error at byte 117: a NUL byte"},
      {Text(good, R"("notes":"a)" + nul + R"(b",)"), "parse error at byte 12: a NUL byte"},
      // The object itself is the first level.
      {Text(good, R"("junk":)" + nested(63) + ","), ""},
      {Text(good, R"("junk":)" + nested(64) + ","), deep},
      {Text(good, "", R"(,"config":{"receptive_field":3,"bias":true,"x":)" + nested(64) + "}"),
       deep},
      {Text("[" + good + "]"), "type must be number, but is array"},
      {Text(nested(70)), deep},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    testsupport::WriteFile(dir / "model.nam", c.text);
    std::string refusal;
    try {
      get_dsp(dir / "model.nam");
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    if (c.refusal.empty())
      EXPECT_EQ(refusal, "") << c.text;
    else
      EXPECT_TRUE(refusal.ends_with(c.refusal)) << refusal << "\n" << c.text;
  }
}

// The second pass reads the file again, up to the end of the list: a file rewritten since the
// first must not slip a list past the count that was checked.
TEST(ModelFileText, AFileRewrittenBetweenThePassesIsRefused) {
  const std::string good = "[0.5,-0.25,0.125,1]";
  const std::vector<std::string> rewrites = {
      Text("[0.5,-0.25,0.125,1,2]"),   // one more than counted
      Text("[0.5,-0.25,0.125]"),       // one fewer
      Text("[0.5,-0.25,\"x\",1]"),     // no longer numbers
      Text("[0.5,-0.25,0.125,1e39]"),  // no longer floats
      Text("[0.5,[-0.25],0.125,1]"),  Text("{\"w\":[0.5,-0.25,0.125,1]}"),
      Text(good).substr(0, 60),  // cut short
      "[0.5,-0.25,0.125,1]",          Text(good, "\"notes\":\"" + std::string(1, '\0') + "\","),
  };
  testsupport::TempFolder dir;
  const auto path = dir / "model.nam";
  for (const std::string& rewrite : rewrites) {
    testsupport::WriteFile(path, Text(good));
    std::ifstream file(path, std::ios::binary);
    const auto size = std::filesystem::file_size(path);
    const ModelFileContents contents = ReadModelFileTree(file, size, "model.nam");
    ASSERT_TRUE(contents.weights.has_value());
    EXPECT_EQ(ReadModelFileWeights(file, size, "model.nam", *contents.weights),
              (std::vector<float>{0.5f, -0.25f, 0.125f, 1.0f}));
    // Rewritten in place: the open file reads the new text.
    testsupport::WriteFile(path, rewrite);
    try {
      ReadModelFileWeights(file, size, "model.nam", *contents.weights);
      ADD_FAILURE() << "read " << rewrite;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Model file model.nam changed while it was read.") << rewrite;
    }
  }
}

// A short list is kept from the first pass, a longer one read again in the second.
TEST(ModelFileText, TheWeightsReadFromTextAreTheParsedDocumentsBitForBit) {
  const json files[] = {testing::WaveNetWithEveryPart("gated", 7), testing::LstmFile(128, 8, 2)};
  ASSERT_GT(files[1].at("weights").size(), static_cast<size_t>(kMaxWeightsOfFirstPass));
  for (const json& file : files) {
    testsupport::TempFolder dir;
    testing::WriteJson(dir / "model.nam", file);
    dspData fromText;
    get_dsp(dir / "model.nam", fromText);
    dspData fromDocument;
    populate_dsp_data(file, fromDocument);
    EXPECT_EQ(fromText.weights, fromDocument.weights);
    EXPECT_EQ(fromText.config, fromDocument.config);
    EXPECT_EQ(fromText.architecture, fromDocument.architecture);
    EXPECT_EQ(fromText.version, fromDocument.version);
  }
}

// Weights do not count towards the bound: the engine's test refuses 8 million of them for their
// number, not as a tree.
TEST(ModelFileText, ATreeOfMoreValuesThanTheBoundBesidesTheWeightsIsRefused) {
  const auto withConfigList = [](int64_t count) {
    std::string list = "[0";
    list.reserve(static_cast<size_t>(count) * 2 + 2);
    for (int64_t i = 1; i < count; i++) list += ",0";
    return Text("[1,2,3,4]", "",
                R"(,"config":{"receptive_field":3,"bias":true,"x":)" + list + "]}");
  };
  try {
    std::istringstream text(withConfigList(kMaxModelTreeValues));
    ReadModelFileTree(text, text.str().size(), "big.nam");
    FAIL() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Model file big.nam holds more than 4194304 values besides its weights.");
  }
}

// Millions of weights where the configuration needs 70: refused for their count in far
// less memory than they take as floats.
TEST(ModelFileText, AListFarLongerThanItsConfigurationNeedsIsRefusedWithoutStoringIt) {
  constexpr int64_t kWeights = 12'000'000;  // 48 MB as floats
  const std::string countRefusal =
      "LSTM model has 12000000 weights but its configuration needs 70.";
  testsupport::TempFolder dir;
  const auto path = dir / "many.nam";
  testsupport::WriteManyWeightsCapture(path, kWeights);
  const auto refusal = [&] {
    try {
      get_dsp(path);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(loaded)");
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers reserve address space beyond any limit: the peak resident size is bounded.
  ASSERT_TRUE(testsupport::ResetPeakResident());
  const double before = testsupport::StatusBytes("VmRSS");
  EXPECT_EQ(refusal(), countRefusal);
  EXPECT_LT(testsupport::StatusBytes("VmHWM") - before, 24e6);
#else
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 24 MB of room: the floats alone would not fit, as the allocation at the end shows.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                        (rlim_t{24} << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    if (refusal() != countRefusal) ::_exit(3);
    try {
      std::vector<float> floats(static_cast<size_t>(kWeights));
      ::_exit(4);
    } catch (const std::bad_alloc&) {
      ::_exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no limit, 3: not refused for the count, 4: no limit felt";
#endif
}

}  // namespace
}  // namespace neural
