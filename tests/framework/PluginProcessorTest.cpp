/*
 * Drives the audio processor through small subclasses, one that records outgoing MIDI and one that
 * records what its ProcessBlock receives. A typical audio test sets a block size, marks channels
 * as connected, attaches buffers of its own and then processes. Unconnected channels run on
 * scratch storage inside the processor, and several tests pin down when that storage is kept,
 * cleared or moved. The channel text, such as "2.1-2", is first parsed on its own and then used
 * through the bus and layout queries. Attached buffers are used through their pointers, so they
 * must stay alive until processing is done.
 */
#include "framework/PluginProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plugin::kInput;
using plugin::kOutput;

plugin::Config MakeConfig(const char* channelIO, int latency = 0, int plugType = 0,
                          bool doesMidiIn = false) {
  plugin::Config config;
  config.channelIOStr = channelIO;
  config.latencySamples = latency;
  config.plugType = plugType;
  config.doesMidiIn = doesMidiIn;
  return config;
}

// Keeps outgoing MIDI in a list instead of sending it. A test can set sendResult to false to play
// a host that refuses messages.
class TestProcessor : public plugin::PluginProcessor {
 public:
  explicit TestProcessor(const char* channelIO, int latency = 0)
      : plugin::PluginProcessor(MakeConfig(channelIO, latency), plugin::kAPIAPP) {}
  bool SendMidiMsg(const plugin::IMidiMsg& msg) override {
    // Stored before the result is returned, so refused messages are counted in sent as well.
    sent.push_back(msg);
    return sendResult;
  }
  std::vector<plugin::IMidiMsg> sent;
  bool sendResult = true;
};

// Records what ProcessBlock sees and writes a marker into every output.
class RecordingProcessor : public TestProcessor {
 public:
  using TestProcessor::TestProcessor;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    frames = nFrames;
    // Sized by the layout's maximum, not by the connected channels, so unconnected inputs are
    // recorded too.
    seenInputs.assign(MaxNChannels(kInput), {});
    for (int c = 0; c < MaxNChannels(kInput); ++c)
      seenInputs[c].assign(inputs[c], inputs[c] + nFrames);
    // Only the addresses are kept, so that a test can tell host memory from the processor's
    // scratch storage.
    seenOutputPointers.assign(outputs, outputs + MaxNChannels(kOutput));
    firstOutputSamples.clear();
    for (int c = 0; c < MaxNChannels(kOutput); ++c) {
      // Must be read before the marker is written below: it shows what the buffer held when the
      // block began.
      firstOutputSamples.push_back(outputs[c][0]);
      // The marker names its channel: 10 for output 0, 20 for output 1, 30 for output 2.
      for (int s = 0; s < nFrames; ++s) outputs[c][s] = 10.0 * (c + 1);
    }
  }
  int frames = 0;
  std::vector<std::vector<double>> seenInputs;
  std::vector<double*> seenOutputPointers;
  std::vector<double> firstOutputSamples;
};

TEST(PluginProcessor, ParsesChannelConfigurations) {
  // Spaces separate configurations, a dash separates inputs from outputs, and dots separate buses.
  // The channel and bus counts are the largest over all configurations: "1-1 1-2" gives 1 in and 2
  // out, and "2.2-2" gives 2 + 2 = 4 inputs on two buses. A wildcard counts as one bus with no
  // channels of its own.
  struct Case {
    const char* text;
    int nConfigs, nInChans, nOutChans, nInBuses, nOutBuses;
  };
  const Case cases[] = {
      {"1-1 1-2", 2, 1, 2, 1, 1},   {"2.2-2", 1, 4, 2, 2, 1},
      {"*-2", 1, 0, 2, 1, 1},       {"0-2", 1, 0, 2, 0, 1},
      {"2", 1, 2, 0, 1, 0},         {"", 0, 0, 0, 0, 0},
      {"1-1  2-2 ", 2, 2, 2, 1, 1}, {"x-2", 1, 0, 2, 0, 1},
      {"1--2", 1, 1, 0, 1, 0},     // a negative count is no bus
      {"99999-1", 1, 0, 1, 0, 1},  // nor is an absurd one
      {"2.0.2-1", 1, 4, 1, 2, 1},
  };
  for (const Case& c : cases) {
    UtilPtrList<plugin::IOConfig> configs;
    // Started at -1 so that the zeros expected for the empty text prove the parser writes every
    // result.
    int nIn = -1, nOut = -1, nInBuses = -1, nOutBuses = -1;
    EXPECT_EQ(
        plugin::PluginProcessor::ParseChannelIOStr(c.text, configs, nIn, nOut, nInBuses, nOutBuses),
        c.nConfigs)
        << c.text;
    EXPECT_EQ(nIn, c.nInChans) << c.text;
    EXPECT_EQ(nOut, c.nOutChans) << c.text;
    EXPECT_EQ(nInBuses, c.nInBuses) << c.text;
    EXPECT_EQ(nOutBuses, c.nOutBuses) << c.text;
    // Passing true deletes the IOConfig objects as well as emptying the list, since the parser
    // leaves them to the caller.
    configs.Empty(true);
  }
}

TEST(PluginProcessor, BusQueries) {
  TestProcessor wildcard("*-2");
  // A wildcard shows as -1 when its bus is queried, but adds nothing to the channel total.
  EXPECT_EQ(wildcard.MaxNChannelsForBus(kInput, 0), -1);
  EXPECT_EQ(wildcard.MaxNChannels(kInput), 0);

  TestProcessor buses("1-1 2.1-2 1-2.2");
  int index = -1;
  // The index reports which configuration has the most buses: "2.1-2" at 1 for inputs, "1-2.2" at
  // 2 for outputs.
  EXPECT_EQ(buses.MaxNBuses(kInput, &index), 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(buses.MaxNBuses(kOutput, &index), 2);
  EXPECT_EQ(index, 2);
  // The largest count for that bus over all configurations: bus 0 has 1, 2 and 1 channels, and bus
  // 1 exists only in "2.1-2".
  EXPECT_EQ(buses.MaxNChannelsForBus(kInput, 0), 2);
  EXPECT_EQ(buses.MaxNChannelsForBus(kInput, 1), 1);
  // A bus that no configuration has gives 0, not an error.
  EXPECT_EQ(buses.MaxNChannelsForBus(kOutput, 5), 0);
  // Every bus must match in channel count and position. {1} to {3} fits none of the three layouts,
  // so it gives -1.
  EXPECT_EQ(buses.GetIOConfigWithChanCounts({2, 1}, {2}), 1);
  EXPECT_EQ(buses.GetIOConfigWithChanCounts({1}, {2, 2}), 2);
  EXPECT_EQ(buses.GetIOConfigWithChanCounts({1}, {3}), -1);

  TestProcessor none("");
  // The index is written even when there is no configuration. It still held 2 from the query
  // above, and the 0 it gets refers to no real entry here.
  EXPECT_EQ(none.MaxNBuses(kInput, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(none.MaxNChannelsForBus(kInput, 0), 0);
}

TEST(PluginProcessor, LegalIO) {
  TestProcessor processor("1-1 1-2");
  // -1 stands for any count, but the other side must still match: {-1, 3} fails because no layout
  // has 3 outputs, and {0, -1} because none has 0 inputs.
  const std::pair<std::pair<int, int>, bool> cases[] = {
      {{1, 1}, true},  {{1, 2}, true},   {{2, 2}, false}, {{-1, -1}, true},
      {{-1, 2}, true}, {{-1, 3}, false}, {{1, -1}, true}, {{0, -1}, false},
  };
  for (const auto& [io, expected] : cases)
    EXPECT_EQ(processor.LegalIO(io.first, io.second), expected) << io.first << "-" << io.second;

  TestProcessor none("");
  // With no layouts at all, even any-to-any has nothing to match.
  EXPECT_FALSE(none.LegalIO(-1, -1));
  EXPECT_FALSE(none.LegalIO(0, 0));
}

TEST(PluginProcessor, BusNames) {
  TestProcessor processor("1-1");
  struct Case {
    plugin::ERoute direction;
    int busIndex, nBuses;
    const char* expected;
  };
  // A single bus gets the bare direction as its name, and exactly two inputs become Main and Aux.
  // Otherwise the zero-based index is added, so the third of three inputs is "Input 2". Outputs
  // are numbered even when there are only two.
  const Case cases[] = {
      {kInput, 0, 2, "Main"},    {kInput, 1, 2, "Aux"},     {kInput, 0, 1, "Input"},
      {kInput, 2, 3, "Input 2"}, {kOutput, 0, 1, "Output"}, {kOutput, 1, 2, "Output 1"},
  };
  for (const Case& c : cases) {
    UtilString name;
    processor.GetBusName(c.direction, c.busIndex, c.nBuses, name);
    EXPECT_STREQ(name.Get(), c.expected);
  }
}

TEST(PluginProcessor, DefaultProcessBlockCopiesInputsAndSilencesTheRest) {
  TestProcessor processor("1-1 1-2");
  processor.SetBlockSize(4);
  processor.SetChannelConnections(kInput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 0, 2, true);
  double in[4] = {1, 2, 3, 4};
  // Filled with 9 so that the zeros expected in the second output show it was really overwritten.
  // That output has no input of the same index to copy.
  double out0[4] = {9, 9, 9, 9};
  double out1[4] = {9, 9, 9, 9};
  double* ins[] = {in};
  double* outs[] = {out0, out1};
  processor.AttachBuffers(kInput, 0, 1, ins, 4);
  processor.AttachBuffers(kOutput, 0, 2, outs, 4);
  processor.ProcessBuffers(0.0, 4);
  EXPECT_EQ(std::vector<double>(out0, out0 + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(out1, out1 + 4), (std::vector<double>{0, 0, 0, 0}));
}

TEST(PluginProcessor, UnconnectedInputsReadSilenceAndUnconnectedOutputsAreDiscarded) {
  RecordingProcessor processor("2-2");
  processor.SetBlockSize(8);
  // Connects input 1 but not input 0, so the connected channel is not the first one.
  processor.SetChannelConnections(kInput, 1, 1, true);
  processor.SetChannelConnections(kOutput, 0, 1, true);
  EXPECT_EQ(processor.NChannelsConnected(kInput), 1);
  EXPECT_EQ(processor.NChannelsConnected(kOutput), 1);

  std::vector<double> in(8, 0.5);
  std::vector<double> out(8, -1.0);
  double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  for (int block = 0; block < 2; ++block) {
    // The range covers two channels, yet one host pointer is enough: pointers go only to connected
    // channels, so ins[0] lands on input 1.
    processor.AttachBuffers(kInput, 0, 2, ins, 8);
    processor.AttachBuffers(kOutput, 0, 2, outs, 8);
    processor.ProcessBuffers(0.0, 8);
    EXPECT_EQ(processor.seenInputs[0], std::vector<double>(8, 0.0));  // unconnected
    EXPECT_EQ(processor.seenInputs[1], std::vector<double>(8, 0.5));
    // A connected output is the host's own buffer, written directly. The other output points
    // elsewhere, so its samples never reach the host.
    EXPECT_EQ(processor.seenOutputPointers[0], out.data());
    EXPECT_NE(processor.seenOutputPointers[1], out.data());
  }
  EXPECT_EQ(out, std::vector<double>(8, 10.0));
  // The second block read back what the first wrote into the unconnected output's sink.
  EXPECT_EQ(processor.firstOutputSamples[1], 20.0);
}

TEST(PluginProcessor, AttachBuffersGivesHostPointersToConnectedChannelsInOrder) {
  RecordingProcessor processor("3-3");
  processor.SetBlockSize(2);
  // Outputs 0 and 2 are connected and output 1 is left out, so a goes to output 0 and b to output
  // 2. The third pointer is never taken.
  processor.SetChannelConnections(kOutput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 2, 1, true);
  double a[2] = {}, b[2] = {}, unused[2] = {};
  double* outs[] = {a, b, unused};
  processor.AttachBuffers(kOutput, 0, 3, outs, 2);
  processor.ProcessBuffers(0.0, 2);
  ASSERT_EQ(processor.seenOutputPointers.size(), 3u);
  EXPECT_EQ(processor.seenOutputPointers[0], a);
  EXPECT_EQ(processor.seenOutputPointers[2], b);
  EXPECT_EQ(unused[0], 0.0);
  // 10 * (2 + 1) is the marker of output 2, so b really received that channel's samples.
  EXPECT_EQ(b[1], 30.0);
}

TEST(PluginProcessor, SettingTheSameBlockSizeKeepsScratchContents) {
  RecordingProcessor processor("1-1");
  processor.SetBlockSize(4);
  processor.ProcessBuffers(0.0, 4);  // writes 10.0 into the unconnected output's scratch
  processor.SetBlockSize(4);
  processor.ProcessBuffers(0.0, 4);
  // The 10.0 is left over from the first block. A call with an unchanged size that cleared the
  // storage would give 0 here.
  EXPECT_EQ(processor.firstOutputSamples[0], 10.0);
  processor.SetBlockSize(8);  // a new size clears
  processor.ProcessBuffers(0.0, 8);
  EXPECT_EQ(processor.firstOutputSamples[0], 0.0);
}

TEST(PluginProcessor, GrowingTheBlockRepointsUnconnectedChannels) {
  RecordingProcessor processor("2-2");
  // Leaves both inputs without a host buffer, so ProcessBlock reads them from scratch storage.
  processor.SetChannelConnections(kInput, 0, 2, false);
  processor.SetBlockSize(16);
  processor.ProcessBuffers(0.0, 16);
  processor.SetBlockSize(100000);  // the scratch storage moves
  // Reads and writes 100000 samples per channel through pointers that SetBlockSize must have
  // renewed. Pointers into the earlier storage for 16 frames would be invalid by now.
  processor.ProcessBuffers(0.0, 100000);
  EXPECT_EQ(processor.frames, 100000);
  EXPECT_EQ(processor.seenInputs[0], std::vector<double>(100000, 0.0));
}

TEST(PluginProcessor, FramesBeyondTheBlockSizeNeverReachScratchBuffers) {
  RecordingProcessor processor("1-2");
  processor.SetBlockSize(16);
  processor.SetChannelConnections(kInput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 0, 1, true);  // output 1 goes to its scratch
  std::vector<double> in(32, 1.0);
  std::vector<double> out(32, -1.0);
  double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  processor.AttachBuffers(kInput, 0, 1, ins, 32);
  processor.AttachBuffers(kOutput, 0, 1, outs, 32);
  processor.ProcessBuffers(0.0, 32);
  // The scratch buffer of output 1 has room for 16 frames only, so the 32 requested are cut to 16
  // for all channels.
  EXPECT_EQ(processor.frames, 16);
  EXPECT_EQ(out[15], 10.0);
  // The part of the host's buffer that was not processed is filled with silence. It does not keep
  // its earlier -1.
  EXPECT_EQ(out[16], 0.0);
  EXPECT_EQ(out[31], 0.0);

  // With every channel connected no scratch buffer is involved, so every frame is processed.
  processor.SetChannelConnections(kOutput, 1, 1, true);
  std::vector<double> out1(32, -1.0);
  double* both[] = {out.data(), out1.data()};
  // Only the outputs are attached anew; the input still uses the pointer given before.
  processor.AttachBuffers(kOutput, 0, 2, both, 32);
  processor.ProcessBuffers(0.0, 32);
  EXPECT_EQ(processor.frames, 32);
}

TEST(PluginProcessor, FloatHostsAreConvertedAndAccumulated) {
  TestProcessor processor("1-2");
  processor.SetBlockSize(4);
  processor.SetChannelConnections(kInput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 0, 2, true);
  float in[4] = {0.5f, -0.5f, 0.25f, 1.0f};
  float out0[4] = {};
  // Preset to 7 so that the expected silence can only come from the processor.
  float out1[4] = {7, 7, 7, 7};
  float* ins[] = {in};
  float* outs[] = {out0, out1};
  processor.AttachBuffers(kInput, 0, 1, ins, 4);
  processor.AttachBuffers(kOutput, 0, 2, outs, 4);
  processor.ProcessBuffers(0.0f, 4);
  // Going from float to double and back loses nothing, so an exact comparison is right here.
  EXPECT_EQ(std::vector<float>(out0, out0 + 4), std::vector<float>(in, in + 4));
  EXPECT_EQ(std::vector<float>(out1, out1 + 4), std::vector<float>(4, 0.0f));

  processor.AttachBuffers(kInput, 0, 1, ins, 4);
  // Adds the result to what the output holds instead of replacing it: 0.5 + 0.5 = 1.0 in the first
  // sample and 1.0 + 1.0 = 2.0 in the last. The outputs attached earlier are still in use.
  processor.ProcessBuffersAccumulating(4);
  EXPECT_EQ(out0[0], 1.0f);
  EXPECT_EQ(out0[3], 2.0f);
}

TEST(PluginProcessor, PassThroughDelaysByTheLatency) {
  TestProcessor processor("1-1", 3);
  processor.SetBlockSize(8);
  processor.SetChannelConnections(kInput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 0, 1, true);
  // Sets up the delay for the configured latency and has to come before the first
  // PassThroughBuffers call.
  processor.InitLatencyDelay();
  double in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  double out[8] = {};
  double* ins[] = {in};
  double* outs[] = {out};
  processor.AttachBuffers(kInput, 0, 1, ins, 8);
  processor.AttachBuffers(kOutput, 0, 1, outs, 8);
  processor.PassThroughBuffers(0.0, 8);
  // A latency of 3 puts three zeros in front, and the last inputs 6, 7 and 8 stay behind in the
  // delay.
  EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 5}));

  processor.SetLatency(2);  // resized and cleared
  processor.PassThroughBuffers(0.0, 8);
  // Samples left over from the first pass would appear in place of the two leading zeros.
  EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{0, 0, 1, 2, 3, 4, 5, 6}));

  processor.SetLatency(0);  // no delay: a plain copy
  processor.PassThroughBuffers(0.0, 8);
  EXPECT_EQ(std::vector<double>(out, out + 8), std::vector<double>(in, in + 8));
}

TEST(PluginProcessor, PassThroughInPlaceWithLatency) {
  TestProcessor processor("1-1", 1);
  processor.SetBlockSize(4);
  processor.SetChannelConnections(kInput, 0, 1, true);
  processor.SetChannelConnections(kOutput, 0, 1, true);
  processor.InitLatencyDelay();
  double buffer[4] = {1, 2, 3, 4};
  // Input and output share this memory, so each sample must be read before its slot is
  // overwritten: 1 is taken before 0 replaces it, then 2 before 1 does.
  double* io[] = {buffer};
  processor.AttachBuffers(kInput, 0, 1, io, 4);
  processor.AttachBuffers(kOutput, 0, 1, io, 4);
  processor.PassThroughBuffers(0.0, 4);
  EXPECT_EQ(std::vector<double>(buffer, buffer + 4), (std::vector<double>{0, 1, 2, 3}));
}

TEST(PluginProcessor, MidiMessagesGoOut) {
  TestProcessor processor("1-1");
  // Without an override, an incoming message is passed on to SendMidiMsg.
  processor.ProcessMidiMsg(plugin::IMidiMsg(0, 0x90, 60, 100));
  ASSERT_EQ(processor.sent.size(), 1u);
  EXPECT_EQ(processor.sent[0].mData1, 60);

  UtilTypedBuf<plugin::IMidiMsg> msgs;
  // An empty list counts as success, because no send failed.
  EXPECT_TRUE(processor.SendMidiMsgs(msgs));
  msgs.Add(plugin::IMidiMsg(0, 0x80, 60, 0));
  msgs.Add(plugin::IMidiMsg(1, 0x80, 61, 0));
  processor.sendResult = false;
  EXPECT_FALSE(processor.SendMidiMsgs(msgs));
  EXPECT_EQ(processor.sent.size(), 3u);  // every message is still tried
  // SendSysEx is not overridden in this class, and the base answers that nothing was sent.
  EXPECT_FALSE(processor.SendSysEx(plugin::ISysEx()));
}

TEST(PluginProcessor, SmallQueriesAndSettings) {
  TestProcessor processor("4-4");
  EXPECT_EQ(processor.GetSampleRate(), 48000.0);
  EXPECT_EQ(processor.GetBlockSize(), 0);
  // At the starting tempo of 120 a beat lasts half a second: 48000 * 60 / 120 = 24000 samples.
  EXPECT_DOUBLE_EQ(processor.GetSamplesPerBeat(), 24000.0);
  // A tempo of zero has to give 0 instead of a division by zero.
  processor.GetTimeInfo().mTempo = 0.0;
  EXPECT_EQ(processor.GetSamplesPerBeat(), 0.0);

  processor.SetChannelConnections(kInput, 0, 4, true);
  processor.LimitToStereoIO();
  EXPECT_EQ(processor.NChannelsConnected(kInput), 2);
  EXPECT_EQ(processor.NChannelsConnected(kOutput), 2);  // outputs from the third on are marked
  // A range that reaches past both ends is cut to the channels that exist, here 0 to 3.
  processor.SetChannelConnections(kOutput, -5, 100, false);
  EXPECT_EQ(processor.NChannelsConnected(kOutput), 0);

  // The number put into the label counts from one by default, so channel 1 becomes "In 2". With
  // true as the last argument it counts from zero, and channel 2 stays "Ch 2".
  processor.SetChannelLabel(kInput, 1, "In %i");
  processor.SetChannelLabel(kInput, 2, "Ch %i", true);
  // Channel 9 is outside the four inputs: the label is ignored, and reading it back gives an empty
  // string.
  processor.SetChannelLabel(kInput, 9, "none %i");
  EXPECT_STREQ(processor.GetChannelLabel(kInput, 1), "In 2");
  EXPECT_STREQ(processor.GetChannelLabel(kInput, 2), "Ch 2");
  EXPECT_STREQ(processor.GetChannelLabel(kInput, 9), "");
}

TEST(PluginProcessor, AUTypeFollowsThePlugInType) {
  // Packs four characters into 32 bits with the first in the highest byte. The uint8_t casts keep
  // a negative char from spreading its sign into the other bytes.
  auto code = [](const char* fourCC) {
    return (uint32_t(uint8_t(fourCC[0])) << 24) | (uint32_t(uint8_t(fourCC[1])) << 16) |
           (uint32_t(uint8_t(fourCC[2])) << 8) | uint32_t(uint8_t(fourCC[3]));
  };
  struct Case {
    int plugType;
    bool doesMidiIn;
    const char* expected;
  };
  // MIDI input changes the code of type 0 from aufx to aumf. A type without an entry of its own,
  // such as 7, falls back to aufx.
  const Case cases[] = {{0, false, "aufx"}, {0, true, "aumf"},  {1, false, "aumu"},
                        {2, false, "aumi"}, {3, false, "augn"}, {7, false, "aufx"}};
  for (const Case& c : cases) {
    // A class of its own is needed because the TestProcessor constructor takes no plug-in type or
    // MIDI setting.
    class Typed : public plugin::PluginProcessor {
     public:
      using plugin::PluginProcessor::PluginProcessor;
      bool SendMidiMsg(const plugin::IMidiMsg&) override { return true; }
    } processor(MakeConfig("1-1", 0, c.plugType, c.doesMidiIn), plugin::kAPIAPP);
    EXPECT_EQ(processor.GetAUPluginType(), code(c.expected)) << c.expected;
  }
}

}  // namespace
