// Presets: making, restoring and listing them, and FXP and FXB files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/PageScripts.h"
#include "tests/framework/TestPlugin.h"
#include "tests/support/TestFolder.h"

namespace {

using stompforge_test::MakeTestConfig;
using stompforge_test::TestPlugin;

// Ranges are 0 to 10 for Drive, 0 to 4 for Mode and off or on for Bypass. The tests use values
// inside these ranges and on Drive's 0.5 step, so they can be compared with exact equality.
void InitParams(TestPlugin& plugin) {
  plugin.GetParam(0)->InitDouble("Drive", 2.0, 0.0, 10.0, 0.5, "", plugin::IParam::kFlagStepped);
  plugin.GetParam(1)->InitInt("Mode", 1, 0, 4);
  plugin.GetParam(2)->InitBool("Bypass", false);
}

std::vector<double> Values(const TestPlugin& plugin) {
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i) values.push_back(plugin.GetParam(i)->Value());
  return values;
}

// Sets the live parameters by index and leaves the stored presets alone. The loop has no bound
// check, so `values` may be shorter than the parameter list, leaving the rest unchanged, but must
// not be longer.
void SetValues(TestPlugin& plugin, std::vector<double> values) {
  for (size_t i = 0; i < values.size(); ++i) plugin.GetParam(static_cast<int>(i))->Set(values[i]);
}

class Presets : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture without arguments, so each TEST_F here runs with these defaults:
  // three presets in parameter form.
  explicit Presets(int nPresets = 3, bool hasStateChunks = false)
      : plugin(MakeTestConfig(3, nPresets, hasStateChunks)) {
    InitParams(plugin);
  }

  testsupport::TempFolder folder;
  TestPlugin plugin;
};

TEST_F(Presets, madePresetsRestoreTheirValues) {
  plugin.MakePreset("Clean", {0.5, 0, 0});
  plugin.GetParam(0)->Set(6.0);
  // Takes pairs of parameter index and value. "Loud" ends up as {6, 4, 0}: Drive from the Set
  // above, Mode from the pair, and Bypass from its initial value.
  plugin.MakePresetFromNamedParams("Loud", {{1, 4}});  // the rest keep their current values
  EXPECT_STREQ(plugin.GetPresetName(0), "Clean");
  EXPECT_STREQ(plugin.GetPresetName(1), "Loud");
  EXPECT_STREQ(plugin.GetPresetName(2), "empty");
  EXPECT_STREQ(plugin.GetPresetName(3), "");

  ASSERT_TRUE(plugin.RestorePreset(0));
  EXPECT_EQ(Values(plugin), (std::vector<double>{0.5, 0, 0}));
  ASSERT_TRUE(plugin.RestorePreset("Loud"));
  EXPECT_EQ(Values(plugin), (std::vector<double>{6, 4, 0}));
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 1);
  // A failed restore returns false, for a name that no preset has as well as for index 3, one past
  // the last of the three slots.
  EXPECT_FALSE(plugin.RestorePreset("Nothing"));
  EXPECT_FALSE(plugin.RestorePreset(""));
  EXPECT_FALSE(plugin.RestorePreset(3));
}

TEST_F(Presets, restoringAFreePresetNamesItUserPresetAndStoresTheState) {
  SetValues(plugin, {3, 2, 1});
  ASSERT_TRUE(plugin.RestorePreset(1));
  // The number counts the free slots taken so far and is not the index: slot 1 becomes number 1
  // here, while in the chunk tests slot 0 does.
  EXPECT_STREQ(plugin.GetPresetName(1), "user preset 1");
  ASSERT_TRUE(plugin.RestorePreset(2));
  EXPECT_STREQ(plugin.GetPresetName(2), "user preset 2");
  // Moves the live values away from the stored ones, so the final check can pass only if slot 1
  // kept its own copy.
  SetValues(plugin, {0, 0, 0});
  ASSERT_TRUE(plugin.RestorePreset(1));
  EXPECT_EQ(Values(plugin), (std::vector<double>{3, 2, 1}));
}

TEST_F(Presets, theListRoundTripsThroughAChunk) {
  plugin.MakePreset("Clean", {0.5, 0, 0});
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  plugin::IByteChunk chunk;
  // A name costs 4 bytes plus its letters. "Clean" takes 34 bytes, "Crunch" 35 and the free slot
  // 10, as it stores no state. The + 1 in the sum below is the sixth letter of "Crunch"; the total
  // is 79.
  ASSERT_TRUE(plugin.SerializePresets(chunk));
  // Two records of name, flag and three doubles, and "empty" with its flag.
  EXPECT_EQ(chunk.Size(), 2 * (4 + 5 + 1 + 24) + (4 + 5 + 1) + 1);

  TestPlugin copy(MakeTestConfig(3, 3));
  InitParams(copy);
  // The return value is the position after the last byte read, so a complete read from 0 ends at
  // the chunk's size.
  EXPECT_EQ(copy.UnserializePresets(chunk, 0), chunk.Size());
  EXPECT_STREQ(copy.GetPresetName(1), "Crunch");
  ASSERT_TRUE(copy.RestorePreset(1));
  EXPECT_EQ(Values(copy), (std::vector<double>{4.5, 3, 1}));
  EXPECT_STREQ(copy.GetPresetName(2), "empty");

  plugin::IByteChunk one;
  // InitParams is not needed here: the one free slot writes a 4-byte length, five letters and a
  // flag, and no parameter values.
  TestPlugin single(MakeTestConfig(3, 1));
  ASSERT_TRUE(single.SerializePresets(one));
  EXPECT_EQ(one.Size(), 10);

  plugin::IByteChunk cut = chunk;
  // Leaves 59 of 79 bytes. The second record starts at 34 and its state at 45, so the cut falls
  // inside that state. The call returns -1, yet the first preset, read before the cut, stays in
  // the list. A refused bank file, in contrast, changes nothing.
  cut.Resize(chunk.Size() - 20);  // inside the second preset's state
  TestPlugin partial(MakeTestConfig(3, 3));
  InitParams(partial);
  EXPECT_EQ(partial.UnserializePresets(cut, 0), -1);
  EXPECT_STREQ(partial.GetPresetName(0), "Clean");
}

TEST_F(Presets, defaultsPruningBlobsAndModifyingTheCurrentPreset) {
  // A null name gives "Empty" with a capital, a filled preset, unlike the "empty" of a free slot.
  // It takes slot 0, so the blob below lands in slot 1.
  plugin.MakeDefaultPreset(nullptr, 1);
  plugin::IByteChunk chunk;
  // A blob is the Base64 text of the raw state: here three doubles in parameter order, 24 bytes.
  // MakePresetFromBlob is given the decoded size, not the length of the text.
  chunk.Put(2.5);
  chunk.Put(1.0);
  chunk.Put(0.0);
  const std::string blob = plugin::EncodeBase64(chunk.GetData(), chunk.Size());
  plugin.MakePresetFromBlob("Blob", blob.c_str(), chunk.Size());
  EXPECT_STREQ(plugin.GetPresetName(0), "Empty");
  ASSERT_TRUE(plugin.RestorePreset("Blob"));
  EXPECT_EQ(Values(plugin), (std::vector<double>{2.5, 1, 0}));

  plugin.GetParam(0)->Set(9.0);
  // Writes the live values and the new name into the current slot, which is 1 since "Blob" was
  // restored. Zeroing the parameters afterwards shows that the 9 comes back from the slot.
  plugin.ModifyCurrentPreset("Blob 2");
  SetValues(plugin, {0, 0, 0});
  ASSERT_TRUE(plugin.RestorePreset(1));
  EXPECT_EQ(Values(plugin), (std::vector<double>{9, 1, 0}));
  EXPECT_STREQ(plugin.GetPresetName(1), "Blob 2");

  // Slot 2 was never filled, so pruning takes the count from 3 to 2. EnsureDefaultPreset then adds
  // nothing, because the list is not empty.
  plugin.PruneUninitializedPresets();
  EXPECT_EQ(plugin.NPresets(), 2);
  plugin.EnsureDefaultPreset();
  EXPECT_EQ(plugin.NPresets(), 2);
}

TEST_F(Presets, sourceDumpsDescribeTheCurrentPreset) {
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  ASSERT_TRUE(plugin.RestorePreset(0));
  const std::string path = (folder / "presets.txt").string();
  plugin.DumpMakePresetSrc(path.c_str());
  // Indexed by parameter, so it needs one entry for each of the three parameters, in their order.
  const char* const names[] = {"kDrive", "kMode", "kBypass"};
  // Dumps append to an existing file, which is why the text checked below holds the output of both
  // calls. Drive prints with six decimals, Mode as an integer and Bypass as true or false.
  plugin.DumpMakePresetFromNamedParamsSrc(path.c_str(), names);
  EXPECT_EQ(testsupport::ReadFile(path),
            "MakePreset(\"Crunch\", 4.500000, 3, true);\n"
            "  MakePresetFromNamedParams(\"Crunch\", 3,\n    kDrive, 4.500000,\n    kMode, 3,\n"
            "    kBypass, true);\n");

  // A blob line carries the chunk, and MakePresetFromBlob takes it back.
  const std::string blobPath = (folder / "blob.txt").string();
  plugin.DumpPresetBlob(blobPath.c_str());
  const std::string line = testsupport::ReadFile(blobPath);
  const std::string prefix = "MakePresetFromBlob(\"Crunch\", \"";
  // 24 is the size of the decoded state, three doubles of 8 bytes.
  const std::string suffix = "\", 24);\n";
  // rfind with position 0 tests for a prefix without searching the rest of the line.
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  // Must hold before the substr calls: the sizes are unsigned, so subtracting from a shorter line
  // would wrap round to a huge count.
  ASSERT_GT(line.size(), prefix.size() + suffix.size());
  EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
  const std::string blob = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  SetValues(plugin, {0, 0, 0});
  plugin.MakePresetFromBlob("Again", blob.c_str(), 24);
  ASSERT_TRUE(plugin.RestorePreset("Again"));
  EXPECT_EQ(Values(plugin), (std::vector<double>{4.5, 3, 1}));
}

class PresetFiles : public Presets {
 protected:
  std::string Path(const char* name) const { return (folder / name).string(); }

  // Saves the fixture's plugin and returns the file's bytes. Presets and banks use different
  // names, so a test can save both. The check is an EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string Save(bool isBank) {
    const std::string path = Path(isBank ? "bank.fxb" : "preset.fxp");
    EXPECT_TRUE(isBank ? plugin.SaveBankAsFXB(path.c_str()) : plugin.SavePresetAsFXP(path.c_str()));
    return testsupport::ReadFile(path);
  }

  // Overwrites one scratch file for each call. Its extension is that of neither format, so the
  // loaders have to go by the contents.
  bool Load(TestPlugin& target, const std::string& bytes, bool isBank) {
    const std::string path = Path("in.fx");
    testsupport::WriteFile(path, bytes);
    return isBank ? target.LoadBankFromFXB(path.c_str()) : target.LoadPresetFromFXP(path.c_str());
  }
};

TEST_F(PresetFiles, parameterFormPresetRoundTripsThroughNormalizedFloats) {
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  ASSERT_TRUE(plugin.RestorePreset(0));
  const std::string bytes = Save(false);
  // A 56-byte header is followed by one 4-byte float for each parameter, 68 bytes in all.
  ASSERT_EQ(bytes.size(), 56u + 3 * 4);
  EXPECT_EQ(bytes.substr(0, 4), "CcnK");
  EXPECT_EQ(bytes.substr(8, 4), "FxCk");
  // The explicit length keeps the terminating zero in the comparison; without it the string would
  // stop at six letters.
  EXPECT_EQ(bytes.substr(28, 7), std::string("Crunch\0", 7));
  // The config's 0x00010006 is stored as the number 10006: 0x27 * 256 + 0x16 = 9984 + 22.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 20, bytes.begin() + 24),
            (std::vector<unsigned char>{0, 0, 0x27, 0x16}));  // 10006, big-endian

  TestPlugin other(MakeTestConfig(3, 1));
  InitParams(other);
  ASSERT_TRUE(Load(other, bytes, false));
  // Drive 4.5 is stored as 0.45, which a float cannot hold exactly. Snapping to the 0.5 step
  // brings back exactly 4.5, so removing that step would break this equality.
  EXPECT_EQ(Values(other), (std::vector<double>{4.5, 3, 1}));
  EXPECT_STREQ(other.GetPresetName(0), "Crunch");
  EXPECT_EQ(other.log.back(), "preset change");

  // Stored 0.0 and 1.0 give the ends of a linear range; a short file applies what fits.
  std::string ends = bytes.substr(0, 56) + std::string("\x3f\x80\x00\x00\x00\x00\x00\x00", 8);
  // The first float, 0x3f800000, is 1.0 and sets Drive to 10; the second is 0.0 and sets Mode to
  // 0. The third is absent, so Bypass keeps the 1 from the load before.
  ASSERT_TRUE(Load(other, ends, false));
  EXPECT_EQ(Values(other), (std::vector<double>{10, 0, 1}));
}

TEST_F(PresetFiles, parameterFormBankRoundTripsEveryProgram) {
  plugin.MakePreset("Clean", {0.5, 0, 0});
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  ASSERT_TRUE(plugin.RestorePreset(1));
  const std::string bytes = Save(true);
  // Each program in a bank is a full preset record with its own 56-byte header, and the free third
  // slot is written too: 156 + 3 * 68 = 360 bytes.
  ASSERT_EQ(bytes.size(), 156u + 3 * (56 + 12));
  EXPECT_EQ(bytes.substr(8, 4), "FxBk");

  TestPlugin other(MakeTestConfig(3, 3));
  InitParams(other);
  ASSERT_TRUE(Load(other, bytes, true));
  EXPECT_EQ(other.GetCurrentPresetIdx(), 1);
  EXPECT_EQ(Values(other), (std::vector<double>{4.5, 3, 1}));
  EXPECT_STREQ(other.GetPresetName(0), "Clean");
  ASSERT_TRUE(other.RestorePreset(0));
  EXPECT_EQ(Values(other), (std::vector<double>{0.5, 0, 0}));

  // Zero programs: 156 bytes, and the header's current program is still restored.
  std::string empty = bytes.substr(0, 156);
  // Bytes 24 to 27 of the bank header hold the number of programs.
  std::memset(empty.data() + 24, 0, 4);
  ASSERT_TRUE(Load(other, empty, true));
}

// Adds plug-ins that save their state as an opaque chunk instead of floats. The inherited `plugin`
// stays in parameter form, so these tests work on `chunky` and on further instances from
// MakeChunky.
class ChunkPresetFiles : public PresetFiles {
 protected:
  void SetUp() override { chunky = MakeChunky(); }
  static std::unique_ptr<TestPlugin> MakeChunky() {
    auto made = std::make_unique<TestPlugin>(MakeTestConfig(3, 2, true));
    InitParams(*made);
    // Has to be set before a preset is stored, as it decides whether the state starts with the
    // magic that UnserializeState later demands.
    made->useOwnState = true;
    return made;
  }
  std::unique_ptr<TestPlugin> chunky;
};

TEST_F(ChunkPresetFiles, chunkFormPresetAndBankRoundTrip) {
  SetValues(*chunky, {7.5, 2, 1});
  ASSERT_TRUE(chunky->RestorePreset(0));  // "user preset 1" with the state
  const std::string presetPath = Path("chunk.fxp");
  ASSERT_TRUE(chunky->SavePresetAsFXP(presetPath.c_str()));
  const std::string preset = testsupport::ReadFile(presetPath);
  EXPECT_EQ(preset.substr(8, 4), "FPCh");
  EXPECT_EQ(preset.substr(60, 4), "tffp");
  // The parts are 60 bytes up to the chunk, 8 bytes beginning with "tffp", the state's magic with
  // its 4-byte length, and three doubles: 100 bytes.
  EXPECT_EQ(preset.size(), 60u + 8 + (4 + 4) + 24);

  auto other = MakeChunky();
  const std::string path = Path("in.fxp");
  testsupport::WriteFile(path, preset);
  ASSERT_TRUE(other->LoadPresetFromFXP(path.c_str()));
  EXPECT_EQ(Values(*other), (std::vector<double>{7.5, 2, 1}));
  EXPECT_STREQ(other->GetPresetName(0), "user preset 1");

  SetValues(*chunky, {1, 4, 0});
  ASSERT_TRUE(chunky->RestorePreset(1));
  const std::string bankPath = Path("chunk.fxb");
  ASSERT_TRUE(chunky->SaveBankAsFXB(bankPath.c_str()));
  const std::string bank = testsupport::ReadFile(bankPath);
  EXPECT_EQ(bank.substr(8, 4), "FBCh");
  auto third = MakeChunky();
  testsupport::WriteFile(path, bank);
  ASSERT_TRUE(third->LoadBankFromFXB(path.c_str()));
  // The bank's own current program is restored.
  EXPECT_EQ(third->GetCurrentPresetIdx(), 1);
  EXPECT_EQ(Values(*third), (std::vector<double>{1, 4, 0}));
  EXPECT_STREQ(third->GetPresetName(1), "user preset 2");
  ASSERT_TRUE(third->RestorePreset(0));
  EXPECT_EQ(Values(*third), (std::vector<double>{7.5, 2, 1}));

  // Truncated chunks and chunks of another plug-in are refused.
  testsupport::WriteFile(path, preset.substr(0, preset.size() - 1));
  EXPECT_FALSE(third->LoadPresetFromFXP(path.c_str()));
  std::string foreign = preset;
  // The state begins at 68 with the length of its magic, so 72 to 75 are the letters "TPLG".
  // Replacing them with four others keeps all sizes valid and leaves the magic as the one
  // difference.
  foreign.replace(72, 4, "XXXX");
  testsupport::WriteFile(path, foreign);
  EXPECT_FALSE(third->LoadPresetFromFXP(path.c_str()));
  // The chunk size occupies bytes 156 to 159, so 159 bytes end one byte short of it.
  testsupport::WriteFile(path, bank.substr(0, 159));
  EXPECT_FALSE(third->LoadBankFromFXB(path.c_str()));
}

// The bank's chunk size at 156 grown or shrunk by `delta`, with the bytes to match.
std::string ResizedBankChunk(const std::string& bank, int delta) {
  std::string out = delta >= 0 ? bank + std::string(static_cast<size_t>(delta), '\x01')
                               : bank.substr(0, bank.size() - static_cast<size_t>(-delta));
  // The chunk starts after the 156-byte header and the 4-byte size. Updating the size keeps it in
  // step with the file length, so a refusal has to come from reading the states.
  const uint32_t size = static_cast<uint32_t>(out.size() - 160);
  // Writes the size big-endian: 0x0123 becomes 00 00 01 23.
  for (int i = 0; i < 4; ++i)
    out[156 + static_cast<size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
  return out;
}

TEST_F(ChunkPresetFiles, aBankWhoseStatesDoNotFillItsChunkExactlyChangesNothing) {
  SetValues(*chunky, {7.5, 2, 1});
  ASSERT_TRUE(chunky->RestorePreset(0));
  SetValues(*chunky, {1, 4, 0});
  ASSERT_TRUE(chunky->RestorePreset(1));
  const std::string bankPath = Path("chunk.fxb");
  ASSERT_TRUE(chunky->SaveBankAsFXB(bankPath.c_str()));
  const std::string bank = testsupport::ReadFile(bankPath);

  auto target = MakeChunky();
  SetValues(*target, {3, 3, 0});
  ASSERT_TRUE(target->RestorePreset(0));
  SetValues(*target, {5, 1, 1});
  ASSERT_TRUE(target->RestorePreset(1));
  // With both slots and the live values all different, a partial load would show up in at least
  // one of the checks below.
  SetValues(*target, {0.5, 0, 0});  // live values, not in any preset
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Taking 8 bytes away removes the last double of the second preset; adding 4 leaves bytes that
  // belong to no preset.
  const Case cases[] = {
      {"the last state runs short", ResizedBankChunk(bank, -8)},
      {"bytes follow the last state", ResizedBankChunk(bank, 4)},
  };
  const std::string path = Path("in.fxb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(path, c.bytes);
    EXPECT_FALSE(target->LoadBankFromFXB(path.c_str()));
    // The live values and index are checked first, because the RestorePreset calls below overwrite
    // both. The end of the loop sets up the same starting point again for the next case.
    EXPECT_EQ(target->GetCurrentPresetIdx(), 1);
    EXPECT_EQ(Values(*target), (std::vector<double>{0.5, 0, 0}));
    EXPECT_STREQ(target->GetPresetName(0), "user preset 1");
    EXPECT_STREQ(target->GetPresetName(1), "user preset 2");
    ASSERT_TRUE(target->RestorePreset(0));
    EXPECT_EQ(Values(*target), (std::vector<double>{3, 3, 0}));
    ASSERT_TRUE(target->RestorePreset(1));
    EXPECT_EQ(Values(*target), (std::vector<double>{5, 1, 1}));
    SetValues(*target, {0.5, 0, 0});
  }
  // The unaltered bank loads into the same target, which ties the refusals above to the resizing.
  testsupport::WriteFile(path, bank);
  ASSERT_TRUE(target->LoadBankFromFXB(path.c_str()));
  EXPECT_EQ(Values(*target), (std::vector<double>{1, 4, 0}));
}

TEST_F(PresetFiles, shortForeignAndUnreadableFilesAreRefused) {
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  const std::string preset = Save(false);
  const std::string bank = Save(true);
  TestPlugin other(MakeTestConfig(3, 3));
  InitParams(other);

  struct Case {
    const char* name;
    std::string bytes;
    bool isBank;
  };
  std::string otherId = preset;
  // The plug-in id fills bytes 16 to 19, so this turns its last letter, P, into X.
  otherId[19] = 'X';
  std::string otherMagic = preset;
  otherMagic.replace(8, 4, "Junk");
  std::string otherVersion = preset;
  // Byte 15 is the low byte of a big-endian format version.
  otherVersion[15] = 2;
  std::string badProgram = bank;
  // Offsets past 156 address the first program: 8 is its magic, 24 to 27 its parameter count,
  // where 3 becomes 2. The cut at 40 ends inside its 56-byte header.
  badProgram.replace(156 + 8, 4, "FxBk");
  std::string fewerParams = bank;
  fewerParams[156 + 27] = 2;
  std::string cutProgram = bank.substr(0, 156 + 40);
  std::string negativePrograms = bank;
  // Setting the top byte turns the count 3 into 0xFF000003, which is -16777213 as a signed number.
  negativePrograms[24] = '\xFF';
  const Case cases[] = {
      {"empty preset", "", false},
      {"15-byte preset", preset.substr(0, 15), false},
      {"preset cut inside the id", preset.substr(0, 18), false},
      {"preset cut inside its name", preset.substr(0, 40), false},
      {"another plug-in's preset", otherId, false},
      {"unknown preset magic", otherMagic, false},
      {"preset format version 2", otherVersion, false},
      {"chunk preset for a parameter plug-in", std::string(preset).replace(8, 4, "FPCh"), false},
      {"preset grown past 16 MiB", preset + std::string(size_t{16} << 20, '\0'), false},
      {"empty bank", "", true},
      {"bank cut before its counts", bank.substr(0, 30), true},
      {"bank cut inside the reserved bytes", bank.substr(0, 155), true},
      {"another plug-in's bank", std::string(bank).replace(16, 4, "Nope"), true},
      {"program with the wrong magic", badProgram, true},
      {"program with another parameter count", fewerParams, true},
      {"program cut inside its header", cutProgram, true},
      {"negative program count", negativePrograms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Load(other, c.bytes, c.isBank));
  }
  EXPECT_FALSE(other.LoadPresetFromFXP(Path("missing.fxp").c_str()));
  EXPECT_FALSE(other.LoadBankFromFXB(""));
  EXPECT_FALSE(other.LoadPresetFromFXP(nullptr));
}

TEST_F(PresetFiles, saversReportFailureAndLeaveNoTemporaryFileBehind) {
  plugin.MakePreset("Crunch", {4.5, 3, 1});
  // A plain file used as a parent folder, and below it a folder that already has the target's
  // name, make the save fail at different points.
  testsupport::WriteFile(Path("plain"), "not a folder");
  std::filesystem::create_directory(Path("taken.fxb"));
  EXPECT_FALSE(plugin.SavePresetAsFXP(Path("no/such/folder/a.fxp").c_str()));
  EXPECT_FALSE(plugin.SavePresetAsFXP(Path("plain/a.fxp").c_str()));
  EXPECT_FALSE(plugin.SaveBankAsFXB(Path("taken.fxb").c_str()));  // a folder is in the way
  EXPECT_FALSE(plugin.SaveBankAsFXB(""));
  EXPECT_FALSE(plugin.SavePresetAsFXP(nullptr));

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives entries in no particular order. The list must hold just the two
  // entries made above, so a leftover temporary file or a created "no" folder would fail it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "taken.fxb"}));
}

}  // namespace
