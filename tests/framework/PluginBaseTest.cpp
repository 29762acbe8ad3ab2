// Identity, parameter state and the range helpers of the plug-in base.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/FakeWebViewImpl.h"
#include "tests/framework/TestPlugin.h"

namespace {

using stompforge_test::MakeTestConfig;
using stompforge_test::ScopedFakeWebViews;
using stompforge_test::TestPlugin;

TEST(PluginBase, identityComesFromTheConfiguration) {
  plugin::Config config = MakeTestConfig();
  // Longer than the stored name may be: only the first 128 of the 200 characters are kept.
  config.pluginName = std::string(200, 'n');
  TestPlugin plugin(config);
  EXPECT_EQ(std::string(plugin.GetPluginName()), std::string(128, 'n'));
  EXPECT_STREQ(plugin.GetMfrName(), "Test Maker");
  EXPECT_EQ(plugin.GetPluginVersion(false), 0x00010006);
  // 0x00010006 in decimal form is 1 * 10000 + 6, the same version that is printed as v1.0.6.
  EXPECT_EQ(plugin.GetPluginVersion(true), 10006);
  UtilString text;
  plugin.GetPluginVersionStr(text);
  EXPECT_STREQ(text.Get(), "v1.0.6");
  plugin.GetBuildInfoStr(text, "Dec 12 2026", "13:45:10");
  // The build time loses its seconds, and the text ends in a space that belongs to the expected
  // result.
  EXPECT_STREQ(text.Get(), "v1.0.6 APP (x86-64), built on Dec 12 2026 at 13:45 ");
  EXPECT_EQ(plugin.GetHostVersion(true), 0);
  EXPECT_EQ(plugin.GetHostID(), -1);
  EXPECT_STREQ(plugin.GetAPIStr(), "APP");
  // Limits arrive as sorted pairs.
  EXPECT_EQ(plugin.GetMinWidth(), 400);
  EXPECT_EQ(plugin.GetMaxWidth(), 900);
  EXPECT_EQ(plugin.GetMinHeight(), 300);
  EXPECT_EQ(plugin.GetMaxHeight(), 1200);
  EXPECT_EQ(plugin.GetEditorWidth(), 800);
}

class ParamState : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step of 0.5 together with the stepped flag makes stored values snap to halves.
    plugin.GetParam(0)->InitDouble("Drive", 2.0, 0.0, 10.0, 0.5, "", plugin::IParam::kFlagStepped);
    plugin.GetParam(1)->InitInt("Mode", 1, 0, 4);
    plugin.GetParam(2)->InitBool("Bypass", false);
  }

  // Lays out bare doubles in parameter order with no header, which is the form UnserializeParams
  // reads.
  static plugin::IByteChunk ChunkOf(std::initializer_list<double> values) {
    plugin::IByteChunk chunk;
    for (double v : values) chunk.Put(v);
    return chunk;
  }

  std::vector<double> Values() const {
    return {plugin.GetParam(0)->Value(), plugin.GetParam(1)->Value(), plugin.GetParam(2)->Value()};
  }

  TestPlugin plugin;
};

TEST_F(ParamState, valuesRoundTripAsPlainDoublesInIndexOrder) {
  plugin.GetParam(0)->Set(7.5);
  plugin.GetParam(1)->Set(3);
  plugin.GetParam(2)->Set(1);
  plugin::IByteChunk chunk;
  // Four bytes placed ahead of the parameters show that SerializeParams appends to the chunk, and
  // give the reader a start position other than 0.
  chunk.Put(int32_t{99});
  ASSERT_TRUE(plugin.SerializeParams(chunk));
  ASSERT_EQ(chunk.Size(), 4 + 3 * 8);
  double first = 0;
  chunk.Get(first, 4);
  EXPECT_EQ(first, 7.5);

  // Moves the values away from the saved ones, so that matching values afterwards can only have
  // come from the chunk.
  plugin.DefaultParamValues();
  plugin.log.clear();
  // Returns the position after the last value read: 4 + 3 * 8 = 28.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 4), 28);
  EXPECT_EQ(Values(), (std::vector<double>{7.5, 3, 1}));
  EXPECT_EQ(plugin.log.front(), "change 0");  // reset with the recall source
  EXPECT_EQ(plugin.log.back(), "changeUI 2 2");
}

TEST_F(ParamState, storedValuesAreSteppedAndClamped) {
  // 7.3 snaps to the nearest half, 7.5; 9.0 is held at the Mode maximum of 4; 0.7 becomes 1 for
  // the switch.
  plugin::IByteChunk chunk = ChunkOf({7.3, 9.0, 0.7});
  EXPECT_EQ(plugin.UnserializeParams(chunk, 0), 24);
  EXPECT_EQ(Values(), (std::vector<double>{7.5, 4, 1}));
}

TEST_F(ParamState, aShortChunkKeepsWhatWasReadAndStillResets) {
  plugin::IByteChunk chunk = ChunkOf({6.0, 2.0, 1.0});
  // Of the 24 bytes 20 remain, so two doubles are whole and the third has only bytes 16 to 19.
  // That parameter stays at its default of 0, and the result is -1.
  chunk.Resize(20);  // the last value 4 bytes short
  EXPECT_EQ(plugin.UnserializeParams(chunk, 0), -1);
  EXPECT_EQ(Values(), (std::vector<double>{6, 2, 0}));
  // Two entries for each of the three parameters: the reset covers them all, including the one
  // that could not be read.
  EXPECT_EQ(plugin.log.size(), 6u);

  plugin.log.clear();
  // A negative start reads nothing and changes no value, but the reset still runs.
  EXPECT_EQ(plugin.UnserializeParams(chunk, -1), -1);
  EXPECT_EQ(Values(), (std::vector<double>{6, 2, 0}));
  EXPECT_EQ(plugin.log.size(), 6u);
}

TEST(ParamStateEmpty, noParametersReadNothingAndReturnTheStart) {
  TestPlugin plugin(MakeTestConfig(0));
  plugin::IByteChunk chunk;
  EXPECT_TRUE(plugin.SerializeParams(chunk));
  EXPECT_EQ(chunk.Size(), 0);
  // With nothing to read, the start comes back unchanged even though 5 lies beyond the empty
  // chunk.
  EXPECT_EQ(plugin.UnserializeParams(chunk, 5), 5);
}

TEST(ParamRanges, initCloneCopyDefaultAndRandomise) {
  TestPlugin plugin(MakeTestConfig(6));
  // The number in the name counts up from the third argument, so parameters 0 to 2 become Band 1
  // to Band 3.
  plugin.InitParamRange(0, 2, 1, "Band %d", 1.0, 0.0, 4.0, 0.0, "dB", 0, "eq");
  plugin.InitParamRange(3, 2, 1, "Never %d", 0, 0, 1, 0);  // start above end
  EXPECT_STREQ(plugin.GetParam(0)->GetName(), "Band 1");
  EXPECT_STREQ(plugin.GetParam(2)->GetName(), "Band 3");
  EXPECT_STREQ(plugin.GetParam(3)->GetName(), "");

  plugin.GetParam(1)->Set(3.0);
  // Copies parameters 0 and 1 to 3 and 4. "Band" in the name is replaced by "Copy", the group is
  // the new one, and the current value comes along: parameter 4 gets the 3.0 just set on parameter
  // 1.
  plugin.CloneParamRange(0, 1, 3, "Band", "Copy", "copy");
  EXPECT_STREQ(plugin.GetParam(4)->GetName(), "Copy 2");
  EXPECT_STREQ(plugin.GetParam(4)->GetGroup(), "copy");
  EXPECT_EQ(plugin.GetParam(4)->Value(), 3.0);

  // Groups of different sizes: only the common count is copied.
  plugin.GetParam(0)->Set(2.5);
  plugin.GetParam(3)->Set(0.0);
  plugin.GetParam(4)->Set(0.0);
  // "copy" holds two parameters and "eq" three, so 0 and 1 take the zeros while 2 keeps its
  // default of 1.0.
  plugin.CopyParamValues("copy", "eq");
  EXPECT_EQ(plugin.GetParam(0)->Value(), 0.0);
  EXPECT_EQ(plugin.GetParam(1)->Value(), 0.0);
  EXPECT_EQ(plugin.GetParam(2)->Value(), 1.0);
  // The arguments are source, destination and count: parameter 0 takes the 1.0 of parameter 2.
  plugin.CopyParamValues(2, 0, 1);
  EXPECT_EQ(plugin.GetParam(0)->Value(), 1.0);

  std::vector<int> visited;
  plugin.ForParamInGroup("eq", [&](int i, plugin::IParam&) { visited.push_back(i); });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2}));

  // A default outside the range is stored as it stands.
  plugin.GetParam(5)->InitDouble("Odd", 9.0, 0.0, 1.0, 0.0);
  // Set away from the default first, so that the 9.0 below must come from DefaultParamValues.
  plugin.GetParam(5)->Set(0.5);
  plugin.DefaultParamValues(5, 5);
  EXPECT_EQ(plugin.GetParam(5)->Value(), 9.0);

  plugin.RandomiseParamValues("eq");
  // The values are random, so only the limits of the range can be checked.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(plugin.GetParam(i)->Value(), 0.0);
    EXPECT_LE(plugin.GetParam(i)->Value(), 4.0);
  }
}

}  // namespace
