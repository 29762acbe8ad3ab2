// The saved state: the bytes written, the formats read back, and chunks that cannot be read
// leaving the engine as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Stompforge.h"
#include "framework/IByteChunk.h"
#include "tests/engine/EngineFixtures.h"

namespace {

using enginetest::EngineHome;

// Stands first in versions 1 to 3; the legacy chunks below begin straight with their numbers.
constexpr uint32_t kMagic = 0x54563038;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Everything a state read may change.
struct Observed {
  int32_t index;
  float size;
  float inDb, outDb, inLinear, outLinear;
  bool muted;
  std::vector<double> params;
  std::vector<float> knobs;
  uint64_t reloads;
  uint32_t dirty;
  // The reload count and the dirty mask are compared too, so a refused read that asked for a
  // reload or marked a knob for the page would show.
  bool operator==(const Observed&) const = default;
};

Observed Observe(const Stompforge& e) {
  // The values follow the member order of Observed, and the two empty braces hold the places of
  // params and knobs, which the loop fills. A member moved there must move here.
  Observed o{e.activePedalIndex.load(),
             e.modelSize.load(),
             e.inputGainDb.load(),
             e.outputGainDb.load(),
             e.inputGainLinear.load(),
             e.outputGainLinear.load(),
             e.outputMuted.load(),
             {},
             {},
             e.reloadRequests.load(),
             e.dirtyParameterMask.load()};
  for (int i = 0; i < Stompforge::kNumKnobParams; i++) {
    o.params.push_back(e.GetParam(i)->Value());
    o.knobs.push_back(e.knobValues[static_cast<size_t>(i)].load());
  }
  return o;
}

// Byte-built chunks.
struct Bytes {
  plugin::IByteChunk chunk;
  // The argument's type sets how many bytes are added: 3u, 2 and 0.5f add four each, 1.0 adds
  // eight. A wrong literal suffix would shift all that follows.
  template <class T>
  Bytes& put(T v) {
    chunk.Put(v);
    return *this;
  }
  // Adds the characters alone, with neither length nor terminator; the callers put the length in
  // front.
  Bytes& text(const std::string& s) {
    chunk.PutBytes(s.data(), static_cast<int>(s.size()));
    return *this;
  }
  Bytes& params(std::vector<double> values) {
    for (double v : values) chunk.Put(v);
    return *this;
  }
};

std::vector<double> Eight(double v) {
  return std::vector<double>(8, v);
}

class StateChunkTest : public ::testing::Test {
 protected:
  StateChunkTest() : engine(enginetest::MakeQuietEngine()) {
    std::vector<PedalDefinition> pedals;
    for (int i = 0; i < 10; i++) pedals.push_back(enginetest::Pedal("P" + std::to_string(i), {}));
    enginetest::Publish(*engine, pedals);
    // Settings no read below would produce by chance.
    engine->activePedalIndex.store(6);
    engine->modelSize.store(0.125f);
    engine->SetInputGainDb(5.0f);
    engine->SetOutputGainDb(-7.0f);
    engine->outputMuted.store(false);
    for (int i = 0; i < 8; i++) {
      // OnParamChange below carries the value on to knobValues. The eight values, 10 to 17,
      // differ, so two knobs mixed up would show.
      engine->GetParam(i)->Set(10.0 + i);
      engine->OnParamChange(i);
    }
  }

  // Declared before the engine and so destroyed after it.
  EngineHome home;
  std::unique_ptr<Stompforge> engine;
};

TEST_F(StateChunkTest, writesTheVersion3BytesExactly) {
  engine->activePedalIndex.store(0);
  engine->modelSize.store(0.25f);
  engine->SetInputGainDb(1.5f);
  engine->SetOutputGainDb(-2.0f);
  engine->outputMuted.store(true);
  // No OnParamChange follows, unlike in the fixture: the state holds the parameters' own 50.0, not
  // the knobs' values between 0 and 1.
  for (int i = 0; i < 8; i++) engine->GetParam(i)->Set(50.0);
  plugin::IByteChunk chunk;
  ASSERT_TRUE(engine->SerializeState(chunk));
  // Little-endian fields of four bytes: magic, version 3, index 0, model size 0.25, id length 2,
  // then the two bytes of P0, the gains 1.5 and -2, and the mute flag. That makes 34 bytes, and
  // eight doubles of 50.0 bring it to 98. States already saved have this layout, so another one
  // needs its own version number.
  std::vector<uint8_t> expected = {0x38, 0x30, 0x56, 0x54, 3, 0,    0, 0, 0,   0,   0, 0,
                                   0,    0,    0x80, 0x3E, 2, 0,    0, 0, 'P', '0', 0, 0,
                                   0xC0, 0x3F, 0,    0,    0, 0xC0, 1, 0, 0,   0};
  for (int i = 0; i < 8; i++) expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0x49, 0x40});
  ASSERT_EQ(chunk.Size(), 98);
  EXPECT_EQ(std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), expected);
}

TEST_F(StateChunkTest, anIndexNamingNoPedalIsWrittenAsItIsWithAnEmptyId) {
  for (int32_t index : {-1, 10, 400}) {
    engine->activePedalIndex.store(index);
    plugin::IByteChunk chunk;
    ASSERT_TRUE(engine->SerializeState(chunk));
    // Two bytes fewer than with the id P0: the id is empty, but its length field stays.
    ASSERT_EQ(chunk.Size(), 96);
    int32_t written = 0;
    uint32_t n = 99;
    chunk.Get(written, 8);
    chunk.Get(n, 16);
    EXPECT_EQ(written, index);
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(StateChunkTest, aStateReadBackAfterOtherBytesRestoresEverySetting) {
  engine->activePedalIndex.store(3);
  engine->SetInputGainDb(3.5f);
  engine->outputMuted.store(true);
  plugin::IByteChunk chunk;
  chunk.Put(int32_t{1234});  // bytes in front of the state
  ASSERT_TRUE(engine->SerializeState(chunk));
  const Observed written = Observe(*engine);

  auto other = enginetest::MakeQuietEngine();
  std::vector<PedalDefinition> pedals;
  for (int i = 0; i < 10; i++) pedals.push_back(enginetest::Pedal("P" + std::to_string(i), {}));
  enginetest::Publish(*other, pedals);
  const uint64_t reloadsBefore = other->reloadRequests.load();
  // Start and result are both offsets into the whole chunk: the read begins at 4, behind the
  // leading integer, and returns the chunk's size, not the length of the state.
  EXPECT_EQ(other->UnserializeState(chunk, 4), chunk.Size());
  Observed read = Observe(*other);
  // Eight parameters are restored, yet one reload is requested. The published pedals have no
  // knobs, so the request comes from the read itself.
  EXPECT_EQ(read.reloads, reloadsBefore + 1);
  // These two belong to each engine's own history and are not saved; they are made equal so that
  // the comparison covers the remaining members.
  read.reloads = written.reloads;
  read.dirty = written.dirty;
  EXPECT_EQ(read, written);
}

// The versioned formats, built byte by byte: what each restores and where it ends.
TEST_F(StateChunkTest, readsEveryVersionAndFindsThePedalByItsId) {
  struct Case {
    const char* name;
    Bytes bytes;
    int end;
    int32_t index;
    float size, inDb, outDb;
    bool muted;
    double param0;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"v3",
       Bytes().put(kMagic).put(3u).put(2).put(0.5f).put(0u).put(2.0f).put(-3.0f).put(1u).params(
           Eight(70)),
       96, 2, 0.5f, 2.0f, -3.0f, true, 70});
  // Version 2 has neither gains nor mute flag and ends 12 bytes earlier than version 3; 0 dB and
  // an open output are expected in their place.
  cases.push_back({"v2", Bytes().put(kMagic).put(2u).put(2).put(0.5f).put(0u).params(Eight(60)), 84,
                   2, 0.5f, 0, 0, false, 60});
  // Version 1 has no id length either, so it ends at 16 + 64 = 80. Index 40 is brought down to 29,
  // the last of the thirty pedals a runtime configuration describes, and size 2.0 to 1.0.
  cases.push_back({"v1 index 40", Bytes().put(kMagic).put(1u).put(40).put(2.0f).params(Eight(40)),
                   80, 29, 1.0f, 0, 0, false, 40});
  cases.push_back({"v1 negative index and size",
                   Bytes().put(kMagic).put(1u).put(-5).put(-1.0f).params(Eight(40)), 80, 0, 0.0f, 0,
                   0, false, 40});
  // The id overrules the saved index 4: P7 stands at place 7 in this list.
  cases.push_back({"id found after re-sorting",
                   Bytes()
                       .put(kMagic)
                       .put(3u)
                       .put(4)
                       .put(0.5f)
                       .put(2u)
                       .text("P7")
                       .put(0.0f)
                       .put(0.0f)
                       .put(0u)
                       .params(Eight(30)),
                   98, 7, 0.5f, 0, 0, false, 30});
  // With an id that names no pedal the saved index stays, here 25 although the list holds ten.
  cases.push_back(
      {"id no longer found",
       Bytes().put(kMagic).put(2u).put(25).put(0.5f).put(4u).text("Gone").params(Eight(30)), 88, 25,
       0.5f, 0, 0, false, 30});
  // Gains are held between -24 and 24 dB, and the flag 7 counts as muted just as 1 does.
  cases.push_back(
      {"gains beyond the range",
       Bytes().put(kMagic).put(3u).put(1).put(0.5f).put(0u).put(99.0f).put(-99.0f).put(7u).params(
           Eight(30)),
       96, 1, 0.5f, 24, -24, true, 30});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so no setting left by the case before can make a check pass.
    auto e = enginetest::MakeQuietEngine();
    std::vector<PedalDefinition> pedals;
    for (int i = 0; i < 10; i++) pedals.push_back(enginetest::Pedal("P" + std::to_string(i), {}));
    enginetest::Publish(*e, pedals);
    EXPECT_EQ(e->UnserializeState(c.bytes.chunk, 0), c.end);
    EXPECT_EQ(e->activePedalIndex.load(), c.index);
    EXPECT_EQ(e->modelSize.load(), c.size);
    EXPECT_EQ(e->inputGainDb.load(), c.inDb);
    EXPECT_EQ(e->outputGainDb.load(), c.outDb);
    EXPECT_FLOAT_EQ(e->inputGainLinear.load(), std::pow(10.0f, c.inDb / 20.0f));
    EXPECT_EQ(e->outputMuted.load(), c.muted);
    EXPECT_EQ(e->GetParam(0)->Value(), c.param0);
    // The host path of a parameter change ran: the knob follows the parameter.
    EXPECT_FLOAT_EQ(e->knobValues[0].load(), static_cast<float>(c.param0 / 100.0));
  }
}

TEST_F(StateChunkTest, chunksThatCannotBeReadChangeNothing) {
  Bytes v3;
  v3.put(kMagic).put(3u).put(2).put(0.5f).put(2u).text("P1").put(1.0f).put(2.0f).put(1u).params(
      Eight(70));
  std::vector<std::pair<std::string, Bytes>> cases;
  // The whole chunk has 98 bytes, so prefixes of 0 to 97 are tried. The longest lacks one byte of
  // the last parameter: nothing may be applied before everything has been read.
  for (int n = 0; n < v3.chunk.Size(); n++) {
    Bytes prefix;
    prefix.chunk.PutBytes(v3.chunk.GetData(), n);
    cases.emplace_back("v3 prefix of " + std::to_string(n) + " bytes", std::move(prefix));
  }
  // All 300 bytes of the id are present, so it is the length itself that is refused, not a chunk
  // that ends early.
  cases.emplace_back("id length 300", Bytes());
  cases.back()
      .second.put(kMagic)
      .put(3u)
      .put(1)
      .put(0.5f)
      .put(300u)
      .text(std::string(300, 'x'))
      .put(0.0f)
      .put(0.0f)
      .put(0u)
      .params(Eight(10));
  cases.emplace_back("version 4", Bytes());
  cases.back()
      .second.put(kMagic)
      .put(4u)
      .put(1)
      .put(0.5f)
      .put(0u)
      .put(0.0f)
      .put(0.0f)
      .put(0u)
      .params(Eight(10));
  cases.emplace_back("version 0", Bytes());
  cases.back().second.put(kMagic).put(0u).put(1).put(0.5f).params(Eight(10));
  // 81 doubles make 648 bytes, and 1 + 2 + 4 more bring it to 655, one short of the 656 a legacy
  // chunk needs.
  cases.emplace_back("legacy of 655 bytes", Bytes());
  cases.back()
      .second.put(1.0)
      .put(50.0)
      .params(std::vector<double>(79, 20.0))
      .put(int8_t{0})
      .put(int16_t{0})
      .put(int32_t{0});
  ASSERT_EQ(cases.back().second.chunk.Size(), 655);

  const Observed before = Observe(*engine);
  for (auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(engine->UnserializeState(bytes.chunk, 0), -1);
    EXPECT_EQ(Observe(*engine), before);
  }
  SCOPED_TRACE("negative start");
  EXPECT_EQ(engine->UnserializeState(v3.chunk, -1), -1);
  EXPECT_EQ(Observe(*engine), before);
}

TEST_F(StateChunkTest, aLegacyChunkRestoresTheRowOfItsPedalAndMutesTheOutput) {
  Bytes legacy;
  // 3.6 is rounded to pedal 4, where cutting it off would give 3; 250 ends as the largest size,
  // 1.0.
  legacy.put(3.6).put(250.0);
  // Two numbers and 16 rows of five are 82 doubles, 656 bytes. The other rows hold 90, so a read
  // from the wrong row would give knobs of 0.9.
  for (int row = 0; row < 16; row++) {
    if (row == 4)
      legacy.params({50, 150, -10, 100, 0});
    else
      legacy.params({90, 90, 90, 90, 90});
  }
  const uint64_t reloads = engine->reloadRequests.load();
  engine->dirtyParameterMask.store(0);
  EXPECT_EQ(engine->UnserializeState(legacy.chunk, 0), 656);
  EXPECT_EQ(engine->activePedalIndex.load(), 4);
  EXPECT_EQ(engine->modelSize.load(), 1.0f);
  EXPECT_TRUE(engine->outputMuted.load());
  EXPECT_EQ(engine->inputGainDb.load(), 0.0f);
  EXPECT_EQ(engine->outputGainLinear.load(), 1.0f);
  // The row 50, 150, -10, 100, 0 is limited to 0 to 100 and divided by 100. A row has five values,
  // so the last three knobs go to 0.5.
  const std::vector<float> knobs = {0.5f, 1, 0, 1, 0, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < 8; i++) {
    EXPECT_FLOAT_EQ(engine->knobValues[static_cast<size_t>(i)].load(),
                    knobs[static_cast<size_t>(i)]);
    EXPECT_DOUBLE_EQ(engine->GetParam(i)->Value(), knobs[static_cast<size_t>(i)] * 100.0);
  }
  EXPECT_EQ(engine->reloadRequests.load(), reloads + 1);
  // The page is told of all eight knobs at its next poll.
  EXPECT_EQ(engine->dirtyParameterMask.load(), 0xFFu);
}

TEST_F(StateChunkTest, fieldsThatAreNotNumbersFallBackToSafeValues) {
  Bytes v3;
  std::vector<double> params = Eight(70);
  params[2] = kNaN;
  v3.put(kMagic)
      .put(3u)
      .put(1)
      .put(std::numeric_limits<float>::quiet_NaN())
      .put(0u)
      .put(std::numeric_limits<float>::quiet_NaN())
      .put(std::numeric_limits<float>::quiet_NaN())
      .put(0u)
      .params(params);
  EXPECT_EQ(engine->UnserializeState(v3.chunk, 0), 96);
  EXPECT_EQ(engine->modelSize.load(), 0.125f);  // kept
  EXPECT_EQ(engine->inputGainDb.load(), 0.0f);
  EXPECT_EQ(engine->outputGainDb.load(), 0.0f);
  EXPECT_EQ(engine->outputGainLinear.load(), 1.0f);
  EXPECT_EQ(engine->GetParam(2)->Value(), 50.0);  // the parameter's default
  EXPECT_FLOAT_EQ(engine->knobValues[2].load(), 0.5f);

  Bytes legacy;
  legacy.put(kNaN).put(kNaN).params({kNaN, 20, 20, 20, 20});
  legacy.params(std::vector<double>(75, 20.0));
  EXPECT_EQ(engine->UnserializeState(legacy.chunk, 0), 656);
  EXPECT_EQ(engine->activePedalIndex.load(), 0);
  EXPECT_EQ(engine->modelSize.load(), 0.125f);
  // In a legacy chunk a parameter that is not a number becomes 0, whereas the versioned read above
  // falls back to the default of 50.
  EXPECT_EQ(engine->GetParam(0)->Value(), 0.0);
  EXPECT_EQ(engine->knobValues[0].load(), 0.0f);
  EXPECT_FLOAT_EQ(engine->knobValues[1].load(), 0.2f);

  // A huge legacy index is clamped before it becomes an integer.
  Bytes huge;
  // C++ defines no result for converting a double beyond the range of an integer. 15 is the last
  // of the sixteen legacy rows.
  huge.put(1e300).put(50.0).params(std::vector<double>(80, 20.0));
  EXPECT_EQ(engine->UnserializeState(huge.chunk, 0), 656);
  EXPECT_EQ(engine->activePedalIndex.load(), 15);
}

}  // namespace
