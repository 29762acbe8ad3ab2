// The preset list of the plug-in base: making, restoring and listing presets, and the source
// dumps.

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/NumberText.h"
#include "framework/PageScripts.h"
#include "framework/PluginBase.h"
#include "framework/UtilBase64.h"

namespace plugin {
namespace {

// Marks an entry of MakePresetFromNamedParams that no pair set.
constexpr double kUnsetValue = 9.999e-8;

// The "%s" keeps percent signs in a name from being read as a format. Names are cut to 255 bytes
// and stay terminated; null gives an empty name.
void SetName(IPreset& preset, const char* name) {
  std::snprintf(preset.mName, sizeof(preset.mName), "%s", name ? name : "");
}

bool StartsWithNothing(const char* text) {
  return !text || !*text;
}

// A parameter's value as source text: true/false, an integer, or six decimals.
void AppendParamSource(UtilString& line, const IParam& param) {
  switch (param.Type()) {
    case IParam::kTypeBool:
      line.Append(param.Value() >= 0.5 ? "true" : "false");
      break;
    case IParam::kTypeInt:
    case IParam::kTypeEnum:
      line.AppendFormatted(32, "%d", static_cast<int>(param.Value()));
      break;
    default:
      AppendFixed(line, param.Value(), 6);
  }
}

}  // namespace

// Setting mInitialized is what claims a preset, so successive Make... calls fill the list in index
// order and leave claimed presets untouched.
IPreset* PluginBase::FirstFreePreset() const {
  for (int i = 0; i < NPresets(); ++i) {
    IPreset* preset = GetPreset(i);
    if (preset && !preset->mInitialized) return preset;
  }
  return nullptr;
}

void PluginBase::MakePreset(const char* name, std::initializer_list<double> values) {
  IPreset* preset = FirstFreePreset();
  if (!preset) return;
  preset->mInitialized = true;
  SetName(*preset, name);
  auto it = values.begin();
  for (int i = 0; i < NParams(); ++i) {
    double value = GetParam(i) ? GetParam(i)->Value() : 0.0;
    // Missing values fall back to the parameter's current one, and surplus values are ignored:
    // with three parameters, {0.5, 2.0} sets the first two and the third is stored as it stands
    // now.
    if (it != values.end()) value = *it++;
    preset->mChunk.Put(value);
  }
}

void PluginBase::MakePresetFromNamedParams(const char* name,
                                           std::initializer_list<std::pair<int, double>> values) {
  IPreset* preset = FirstFreePreset();
  if (!preset) return;
  preset->mInitialized = true;
  SetName(*preset, name);
  std::vector<double> list(static_cast<size_t>(NParams()), kUnsetValue);
  for (const auto& [index, value] : values) {
    // Pairs with an index outside the list are skipped, and of two pairs with the same index the
    // later one wins.
    if (index >= 0 && index < NParams()) list[static_cast<size_t>(index)] = value;
  }
  for (int i = 0; i < NParams(); ++i) {
    double& value = list[static_cast<size_t>(i)];
    // The comparison is exact, so a pair that carries kUnsetValue itself is treated as not given.
    if (value == kUnsetValue && GetParam(i)) value = GetParam(i)->Value();
    preset->mChunk.Put(value);
  }
}

void PluginBase::MakePresetFromChunk(const char* name, const IByteChunk& chunk) {
  IPreset* preset = FirstFreePreset();
  if (!preset) return;
  preset->mInitialized = true;
  SetName(*preset, name);
  preset->mChunk.PutChunk(chunk);
}

void PluginBase::MakePresetFromBlob(const char* name, const char* blob, int chunkSize) {
  IByteChunk chunk;
  // Resize runs before the blob is tested, so a null blob still yields a chunk of chunkSize bytes.
  // The preset is claimed even when the size is zero or negative.
  if (chunkSize > 0 && chunk.Resize(chunkSize) == chunkSize && blob)
    util_base64decode(blob, chunk.GetData(), chunkSize);
  MakePresetFromChunk(name, chunk);
}

void PluginBase::MakeDefaultPreset(const char* name, int count) {
  for (int i = 0; i < count; ++i) {
    // Each turn claims the preset it finds, which moves the next search on. The loop ends early
    // once no preset is free.
    IPreset* preset = FirstFreePreset();
    if (!preset) return;
    preset->mInitialized = true;
    SetName(*preset, name ? name : "Empty");
    SerializeState(preset->mChunk);
  }
}

void PluginBase::EnsureDefaultPreset() {
  // NPresets() is only an upper bound: presets that are already initialised keep their contents.
  MakeDefaultPreset(nullptr, NPresets());
}

void PluginBase::PruneUninitializedPresets() {
  std::vector<IPreset*> kept;
  for (int i = 0; i < NPresets(); ++i) {
    IPreset* preset = GetPreset(i);
    if (preset->mInitialized)
      kept.push_back(preset);
    else
      delete preset;
  }
  // Empty without an argument drops the pointers but not the objects, which the kept ones rely on.
  // Re-adding them closes the gaps: if only 0 and 2 of three were initialised, preset 2 becomes
  // preset 1.
  mPresets.Empty();
  for (IPreset* preset : kept) mPresets.Add(preset);
}

bool PluginBase::RestorePreset(int index) {
  IPreset* preset = GetPreset(index);
  if (!preset) return false;
  // A preset that holds nothing yet takes the current state instead of changing it. Its number is
  // one more than the count of names containing "user preset", so two such names lead to "user
  // preset 3".
  if (!preset->mInitialized) {
    int nUserPresets = 0;
    for (int i = 0; i < NPresets(); ++i) {
      const IPreset* other = GetPreset(i);
      if (other && std::strstr(other->mName, "user preset")) ++nUserPresets;
    }
    preset->mInitialized = true;
    std::snprintf(preset->mName, sizeof(preset->mName), "%s %d", "user preset", nUserPresets + 1);
    preset->mChunk.Clear();
    // For an initialised preset the result is a position, so anything below 1 means that no state
    // was read. The current index then stays as it was, though a short chunk may already have
    // changed some parameters.
    if (!SerializeState(preset->mChunk)) return false;
  } else if (UnserializeState(preset->mChunk, 0) < 1) {
    return false;
  }
  // Set before the two callbacks, so that they see the new index.
  mCurrentPresetIdx = index;
  OnPresetsModified();
  OnRestoreState();
  return true;
}

bool PluginBase::RestorePreset(const char* name) {
  if (StartsWithNothing(name)) return false;
  for (int i = 0; i < NPresets(); ++i) {
    const IPreset* preset = GetPreset(i);
    // The match is exact, and the first of several equal names wins. Uninitialised presets take
    // part too: "empty" finds the first preset still named so, and restoring it turns it into a
    // user preset.
    if (preset && std::strcmp(preset->mName, name) == 0) return RestorePreset(i);
  }
  return false;
}

const char* PluginBase::GetPresetName(int index) const {
  const IPreset* preset = GetPreset(index);
  return preset ? preset->mName : "";
}

void PluginBase::ModifyCurrentPreset(const char* name) {
  IPreset* preset = GetPreset(mCurrentPresetIdx);
  if (!preset) return;
  // It now holds a state: a later restore must apply it, not rename it as a fresh user preset.
  preset->mInitialized = true;
  // SerializeState appends, so the old state has to go first.
  preset->mChunk.Clear();
  SerializeState(preset->mChunk);
  if (!StartsWithNothing(name)) SetName(*preset, name);
}

// Each record is the name, one flag byte and, for an initialised preset, its state. Neither the
// number of records nor the length of a state is written, so the reader needs the same preset
// count and learns from UnserializeState where a state ends.
bool PluginBase::SerializePresets(IByteChunk& chunk) const {
  for (int i = 0; i < NPresets(); ++i) {
    const IPreset* preset = GetPreset(i);
    const int before = chunk.Size();
    if (chunk.PutStr(preset->mName) == before) return false;
    const int afterName = chunk.Size();
    if (chunk.Put(static_cast<uint8_t>(preset->mInitialized ? 1 : 0)) == afterName) return false;
    if (preset->mInitialized && preset->mChunk.Size() > 0) {
      const int beforeChunk = chunk.Size();
      if (chunk.PutChunk(preset->mChunk) == beforeChunk) return false;
    }
  }
  return true;
}

int PluginBase::UnserializePresets(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  for (int i = 0; i < NPresets() && pos >= 0; ++i) {
    IPreset* preset = GetPreset(i);
    UtilString name;
    const int afterName = chunk.GetStr(name, pos);
    if (afterName >= 0) SetName(*preset, name.Get());
    uint8_t isInitialized = 0;
    pos = chunk.Get(isInitialized, afterName);
    if (pos < 0) {
      // With the default state methods, position -1 reads nothing and leads only to
      // OnParamReset(kPresetRecall).
      if (preset->mInitialized) UnserializeState(chunk, -1);
      break;
    }
    preset->mInitialized = isInitialized != 0;
    if (!preset->mInitialized) continue;
    const int stateStart = pos;
    // The live parameters serve as the workspace: each state is applied to them and then
    // serialised again into the preset's own chunk.
    pos = UnserializeState(chunk, pos);
    // A state must end inside the chunk and after its own start: one that claims otherwise
    // would have the next record read from bytes that are not one.
    if (pos <= stateStart || pos > chunk.Size()) {
      pos = -1;
      break;
    }
    preset->mChunk.Clear();
    SerializeState(preset->mChunk);
  }
  // Replaces the last state read with that of the current preset. It also runs after a failure,
  // when the records read before it remain changed. The result is the position, whatever this
  // restore returns.
  RestorePreset(mCurrentPresetIdx);
  return pos;
}

void PluginBase::WriteCurrentPresetSource(const char* path,
                                          const std::function<void(UtilString&)>& body) const {
  if (StartsWithNothing(path)) return;
  UtilString line;
  // The whole text is built before the file is opened, then appended in one write. An empty path
  // or a file that cannot be opened ends silently.
  body(line);
  FILE* file = std::fopen(path, "a");
  if (!file) return;
  std::fputs(line.Get(), file);
  std::fclose(file);
}

void PluginBase::DumpMakePresetSrc(const char* path) const {
  WriteCurrentPresetSource(path, [this](UtilString& line) {
    line.SetFormatted(300, "MakePreset(\"%s\"", GetPresetName(mCurrentPresetIdx));
    for (int i = 0; i < NParams(); ++i) {
      line.Append(", ");
      AppendParamSource(line, *GetParam(i));
    }
    line.Append(");\n");
  });
}

void PluginBase::DumpMakePresetFromNamedParamsSrc(const char* path,
                                                  const char* const paramEnumNames[]) const {
  WriteCurrentPresetSource(path, [&](UtilString& line) {
    line.SetFormatted(300, "  MakePresetFromNamedParams(\"%s\", %d",
                      GetPresetName(mCurrentPresetIdx), NParams());
    for (int i = 0; i < NParams(); ++i) {
      line.Append(",\n    ");
      // A non-null paramEnumNames needs one entry for each parameter.
      line.Append(paramEnumNames ? paramEnumNames[i] : "");
      line.Append(", ");
      AppendParamSource(line, *GetParam(i));
    }
    line.Append(");\n");
  });
}

void PluginBase::DumpPresetBlob(const char* path) const {
  const IPreset* preset = GetPreset(mCurrentPresetIdx);
  if (!preset) return;
  WriteCurrentPresetSource(path, [preset](UtilString& line) {
    // The limit fits the longest name: 255 bytes plus 24 of call text make 279. The base64 text is
    // appended separately because it can be far longer. The size written last is the chunkSize
    // that MakePresetFromBlob needs.
    line.SetFormatted(300, "MakePresetFromBlob(\"%s\", \"", preset->mName);
    line.Append(EncodeBase64(preset->mChunk.GetData(), preset->mChunk.Size()).c_str());
    line.AppendFormatted(32, "\", %d);\n", preset->mChunk.Size());
  });
}

}  // namespace plugin
