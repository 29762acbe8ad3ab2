// FXP preset and FXB bank files of the plug-in base: big-endian, "CcnK" chunk magic, in a
// parameter form (normalized 32-bit floats) or a chunk form (the plug-in's own state behind the
// framework header). Savers write through a temporary file and one rename; loaders check every
// length before they read.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicWrite.h"
#include "base/FileRead.h"
#include "framework/PluginBase.h"

namespace plugin {
namespace {

constexpr int kNameBytes = 28;
constexpr size_t kFXPHeaderBytes = 56;   // up to the data
constexpr size_t kFXPChunkStart = 60;    // after the chunk size
constexpr size_t kFXBHeaderBytes = 156;  // up to the programs or the chunk size
constexpr size_t kFXBChunkStart = 160;
constexpr size_t kProgramHeaderBytes = 28;  // a program record up to its name
constexpr int32_t kFrameworkVersion = 0x00010000;
constexpr char kFrameworkMagic[] = "tffp";

class BigEndianWriter {
 public:
  void Tag(const char (&tag)[5]) { mBytes.append(tag, 4); }
  void Int(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    mBytes.append(bytes, 4);
  }
  void Float(float value) { Int(std::bit_cast<int32_t>(value)); }
  // Cut to 28 bytes and padded with zeros.
  void Name(const char* name) {
    char field[kNameBytes] = {};
    if (name) std::memcpy(field, name, strnlen(name, kNameBytes));
    mBytes.append(field, kNameBytes);
  }
  void Zeros(size_t n) { mBytes.append(n, '\0'); }
  void Bytes(const void* data, size_t n) { mBytes.append(static_cast<const char*>(data), n); }
  const std::string& Get() const { return mBytes; }

 private:
  std::string mBytes;
};

class BigEndianReader {
 public:
  explicit BigEndianReader(std::string_view bytes) : mBytes(bytes) {}
  size_t Size() const { return mBytes.size(); }
  bool Has(size_t pos, size_t n) const { return pos <= mBytes.size() && n <= mBytes.size() - pos; }
  bool IsTag(size_t pos, const char* tag) const {
    return Has(pos, 4) && mBytes.compare(pos, 4, tag, 4) == 0;
  }
  bool Int(size_t pos, int32_t& out) const {
    if (!Has(pos, 4)) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(mBytes.data() + pos);
    out = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                               (uint32_t{b[2]} << 8) | uint32_t{b[3]});
    return true;
  }
  bool Float(size_t pos, float& out) const {
    int32_t bits = 0;
    if (!Int(pos, bits)) return false;
    out = std::bit_cast<float>(bits);
    return true;
  }
  // Up to the first zero byte or 28 bytes; empty when the field is not wholly in the file.
  std::string Name(size_t pos) const {
    if (!Has(pos, kNameBytes)) return {};
    const std::string_view field = mBytes.substr(pos, kNameBytes);
    return std::string(field.substr(0, field.find('\0')));
  }
  std::string_view Sub(size_t pos, size_t n) const { return mBytes.substr(pos, n); }

 private:
  std::string_view mBytes;
};

// A normalized value as stored in the files.
float ToFileValue(const IParam& param, double value) {
  return static_cast<float>(std::clamp(param.ToNormalized(param.Constrain(value)), 0.0, 1.0));
}

// A program's settings and its parameters' values take kilobytes: a larger file is no preset.
constexpr size_t kMaxPresetFileBytes = size_t{16} << 20;

bool ReadFile(const char* path, std::string& bytes) {
  if (!path || !*path) return false;
  FileReadResult read = ReadFileWithin(path, kMaxPresetFileBytes);
  if (!read.bytes) return false;
  bytes = std::move(*read.bytes);
  return true;
}

bool WriteFile(const char* path, const std::string& bytes) {
  if (!path || !*path) return false;
  if (ReplaceFileAtomically(path, bytes)) return true;
  std::fprintf(stderr, "Stompforge: could not write the preset file %s\n", path);
  return false;
}

// The chunk region of a chunk-form file: its size at sizePos, the bytes after it. The framework
// header in front is skipped. False when the region is not wholly in the file.
bool ReadStateRegion(const BigEndianReader& file, size_t sizePos, IByteChunk& region, int& start) {
  int32_t size = 0;
  if (!file.Int(sizePos, size) || size < 0 || !file.Has(sizePos + 4, static_cast<size_t>(size)))
    return false;
  const std::string_view bytes = file.Sub(sizePos + 4, static_cast<size_t>(size));
  region.Clear();
  if (region.PutBytes(bytes.data(), size) != size) return false;
  start = bytes.size() >= 8 && bytes.substr(0, 4) == kFrameworkMagic ? 8 : 0;
  return true;
}

// The head of every record: magic, byte count after it (0 in the parameter form), form tag,
// format version (1 program, 2 bank), the plug-in's id and version.
void WriteHead(BigEndianWriter& file, int32_t byteCount, const char (&form)[5],
               int32_t formatVersion, int32_t uniqueID, int32_t pluginVersion) {
  file.Tag("CcnK");
  file.Int(byteCount);
  file.Tag(form);
  file.Int(formatVersion);
  file.Int(uniqueID);
  file.Int(pluginVersion);
}

// A program's head: the record head, its parameter count and its name.
void WriteProgramHead(BigEndianWriter& file, int32_t byteCount, const char (&form)[5],
                      int32_t uniqueID, int32_t pluginVersion, int nParams, const char* name) {
  WriteHead(file, byteCount, form, 1, uniqueID, pluginVersion);
  file.Int(nParams);
  file.Name(name);
}

}  // namespace

bool PluginBase::MakeFrameworkChunk(IByteChunk& chunk, bool isBank) const {
  chunk.PutBytes(kFrameworkMagic, 4);
  chunk.Put(kFrameworkVersion);
  if (chunk.Size() != 8) return false;
  return isBank ? SerializePresets(chunk) : SerializeState(chunk);
}

bool PluginBase::SavePresetAsFXP(const char* path) const {
  if (!path || !*path) return false;
  IByteChunk state;
  if (mStateChunks && !MakeFrameworkChunk(state, false)) return false;
  BigEndianWriter file;
  const char* name = GetPresetName(mCurrentPresetIdx);
  const int version = GetPluginVersion(true);
  if (mStateChunks) {
    WriteProgramHead(file, state.Size() + static_cast<int>(kFXPChunkStart), "FPCh", mUniqueID,
                     version, NParams(), name);
    file.Int(state.Size());
    file.Bytes(state.GetData(), static_cast<size_t>(state.Size()));
  } else {
    WriteProgramHead(file, 0, "FxCk", mUniqueID, version, NParams(), name);
    for (int i = 0; i < NParams(); ++i) file.Float(ToFileValue(*GetParam(i), GetParam(i)->Value()));
  }
  return WriteFile(path, file.Get());
}

bool PluginBase::LoadPresetFromFXP(const char* path) {
  std::string bytes;
  if (!ReadFile(path, bytes)) return false;
  const BigEndianReader file(bytes);
  int32_t version = 0;
  int32_t id = 0;
  // The whole header must be there; parameter values after it may run short.
  if (!file.IsTag(0, "CcnK") || !file.Int(12, version) || version != 1 || !file.Int(16, id) ||
      id != mUniqueID || !file.Has(0, kFXPHeaderBytes))
    return false;
  const std::string name = file.Name(28);

  if (file.IsTag(8, "FPCh") && mStateChunks) {
    IByteChunk state;
    int start = 0;
    if (!ReadStateRegion(file, kFXPHeaderBytes, state, start)) return false;
    if (UnserializeState(state, start) < 0) return false;
    ModifyCurrentPreset(name.c_str());
  } else if (file.IsTag(8, "FxCk")) {
    for (int i = 0; i < NParams(); ++i) {
      float value = 0.0f;
      if (file.Float(kFXPHeaderBytes + 4 * static_cast<size_t>(i), value))
        GetParam(i)->SetNormalized(value);
    }
    ModifyCurrentPreset(name.c_str());
  } else {
    return false;
  }
  RestorePreset(mCurrentPresetIdx);
  InformHostOfPresetChange();
  return true;
}

bool PluginBase::ApplyPresetList(const IByteChunk& list, int start) {
  // The list holds no sizes: only reading it whole tells whether each state used exactly its
  // own bytes. Until then every preset and the live state are kept aside.
  struct Kept {
    bool isInitialized;
    std::string name;
    IByteChunk chunk;
  };
  std::vector<Kept> kept(static_cast<size_t>(NPresets()));
  for (int i = 0; i < NPresets(); ++i) {
    const IPreset* preset = GetPreset(i);
    Kept& k = kept[static_cast<size_t>(i)];
    k.isInitialized = preset->mInitialized;
    k.name = preset->mName;
    k.chunk.PutChunk(preset->mChunk);
  }
  IByteChunk liveState;
  const int keptPresetIdx = mCurrentPresetIdx;
  if (!SerializeState(liveState)) return false;

  if (UnserializePresets(list, start) == list.Size()) return true;
  for (int i = 0; i < NPresets(); ++i) {
    IPreset* preset = GetPreset(i);
    Kept& k = kept[static_cast<size_t>(i)];
    preset->mInitialized = k.isInitialized;
    std::snprintf(preset->mName, sizeof(preset->mName), "%s", k.name.c_str());
    preset->mChunk.Clear();
    preset->mChunk.PutChunk(k.chunk);
  }
  mCurrentPresetIdx = keptPresetIdx;
  UnserializeState(liveState, 0);
  OnPresetsModified();
  OnRestoreState();
  return false;
}

bool PluginBase::SaveBankAsFXB(const char* path) const {
  if (!path || !*path) return false;
  IByteChunk bank;
  if (mStateChunks && !MakeFrameworkChunk(bank, true)) return false;
  BigEndianWriter file;
  const int version = GetPluginVersion(true);
  if (mStateChunks)
    WriteHead(file, bank.Size() + static_cast<int>(kFXBChunkStart), "FBCh", 2, mUniqueID, version);
  else
    WriteHead(file, 0, "FxBk", 2, mUniqueID, version);
  file.Int(NPresets());
  file.Int(mCurrentPresetIdx);
  file.Zeros(kFXBHeaderBytes - 32);
  if (mStateChunks) {
    file.Int(bank.Size());
    file.Bytes(bank.GetData(), static_cast<size_t>(bank.Size()));
    return WriteFile(path, file.Get());
  }
  for (int p = 0; p < NPresets(); ++p) {
    const IPreset* preset = GetPreset(p);
    WriteProgramHead(file, 0, "FxCk", mUniqueID, version, NParams(), preset->mName);
    for (int i = 0; i < NParams(); ++i) {
      double value = 0.0;
      preset->mChunk.Get(value, i * static_cast<int>(sizeof(double)));
      file.Float(ToFileValue(*GetParam(i), value));
    }
  }
  return WriteFile(path, file.Get());
}

bool PluginBase::LoadBankFromFXB(const char* path) {
  std::string bytes;
  if (!ReadFile(path, bytes)) return false;
  const BigEndianReader file(bytes);
  int32_t id = 0;
  int32_t nPrograms = 0;
  int32_t currentProgram = 0;
  // Nothing is applied from a header that is not wholly in the file.
  if (!file.IsTag(0, "CcnK") || !file.Int(16, id) || id != mUniqueID || !file.Int(24, nPrograms) ||
      !file.Int(28, currentProgram) || !file.Has(0, kFXBHeaderBytes))
    return false;

  if (file.IsTag(8, "FBCh") && mStateChunks) {
    IByteChunk bank;
    int start = 0;
    if (!ReadStateRegion(file, kFXBHeaderBytes, bank, start)) return false;
    if (!ApplyPresetList(bank, start)) return false;
    if (currentProgram >= 0 && currentProgram < NPresets()) RestorePreset(currentProgram);
    InformHostOfPresetChange();
    return true;
  }
  if (!file.IsTag(8, "FxBk") || nPrograms < 0) return false;

  size_t pos = kFXBHeaderBytes;
  for (int p = 0; p < nPrograms; ++p) {
    int32_t version = 0;
    int32_t nParams = 0;
    if (!file.Has(pos, kProgramHeaderBytes + kNameBytes) || !file.IsTag(pos, "CcnK") ||
        !file.IsTag(pos + 8, "FxCk") || !file.Int(pos + 12, version) || version != 1 ||
        !file.Int(pos + 24, nParams) || nParams != NParams())
      return false;
    const std::string name = file.Name(pos + kProgramHeaderBytes);
    pos += kProgramHeaderBytes + kNameBytes;
    RestorePreset(p);
    for (int i = 0; i < NParams(); ++i) {
      float value = 0.0f;
      if (file.Float(pos, value)) GetParam(i)->SetNormalized(value);
      pos += 4;
    }
    ModifyCurrentPreset(name.c_str());
  }
  RestorePreset(currentProgram);
  InformHostOfPresetChange();
  return true;
}

}  // namespace plugin
