// Reading a capture's text without its whole tree: the same model and the same refusals as
// the parsed document, whatever the order and shape of the file's keys.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/model_file.h"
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
      Text("[1,0,true,false]"),                // booleans count as 1 and 0
      Text("[1,0,18446744073709551615,-3]"),   // integers of every width
      Text("[0.5,-0.25,0.125,1e39]"),          // beyond float
      Text("[0.5,-0.25,0.125]"),               // one short
      Text("[0.5,-0.25,0.125,1,2]"),           // one over
      Text("[0.5,\"x\",0.125,1e39]"),          // a string before the float range fault
      Text("[0.5,null,[1,[2]],1]"),            // null before a nested list
      Text("[0.5,{\"a\":[1]},\"x\",1]"),       // an object first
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
      R"([1,2,3])",
      R"("a model")",
      R"(3)",
  };
  for (const std::string& text : texts) {
    const std::string expected = testing::LoadError(json::parse(text));
    EXPECT_EQ(testing::LoadErrorOfText(text), expected) << text;
  }
  // Nested models keep their own weights in the tree.
  const json container = testing::ContainerFile(
      {{0.5, testing::LinearFile(8, true, 3)}, {1.0, testing::LstmFile(3, 4)}});
  EXPECT_EQ(testing::LoadErrorOfText(container.dump()), "(loaded)");
}

TEST(ModelFileText, TheWeightsReadFromTextAreTheParsedDocumentsBitForBit) {
  const json file = testing::WaveNetWithEveryPart("gated", 7);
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

// Weights do not count towards the bound: the engine's test refuses 8 million of them for their
// number, not as a tree.
TEST(ModelFileText, ATreeOfMoreValuesThanTheBoundBesidesTheWeightsIsRefused) {
  const auto withConfigList = [](int64_t count) {
    std::string list = "[0";
    list.reserve(static_cast<size_t>(count) * 2 + 2);
    for (int64_t i = 1; i < count; i++) list += ",0";
    return Text("[1,2,3,4]", "", R"(,"config":{"receptive_field":3,"bias":true,"x":)" + list +
                                     "]}");
  };
  try {
    std::istringstream text(withConfigList(kMaxModelTreeValues));
    ReadModelFileTree(text, text.str().size(), "big.nam");
    FAIL() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Model file big.nam holds more than 4194304 values besides its weights.");
  }
}

}  // namespace
}  // namespace neural
