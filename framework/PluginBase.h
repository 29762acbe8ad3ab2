#pragma once
// The API-independent heart of a plug-in object: its parameters (held by the editor-delegate
// base), identity (names, ids, packed version, API), the parameter state as a byte chunk, the
// range helpers, and the preset list with its FXP and FXB files.
//
// Main thread only. Parameter values are stored atomically, so the audio thread may read them
// at any time; nothing else here is touched by the audio thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include "framework/EAPI.h"
#include "framework/IByteChunk.h"
#include "framework/IParam.h"
#include "framework/UtilHeapBuf.h"
#include "framework/UtilString.h"
#include "framework/WebViewEditorDelegate.h"

namespace plugin {

// One preset: a name and a saved state chunk.
struct IPreset {
  static constexpr int kMaxNameBytes = 255;

  bool mInitialized = false;
  char mName[kMaxNameBytes + 1] = "empty";
  IByteChunk mChunk;
};

class PluginBase : public WebViewEditorDelegate {
 public:
  PluginBase(int nParams, int nPresets);
  ~PluginBase() override;

  // Identity. Versions are packed major << 16 | minor << 8 | bugfix; decimal gives
  // major * 10000 + minor * 100 + bugfix.
  int GetPluginVersion(bool decimal) const;
  // "v1.0.6".
  void GetPluginVersionStr(UtilString& out) const;
  int GetHostVersion(bool decimal) const;
  void GetHostVersionStr(UtilString& out) const;
  const char* GetAPIStr() const { return GetAPIName(mAPI); }
  const char* GetArchStr() const { return "x86-64"; }
  // "v1.0.6 APP (x86-64), built on <date> at <first five characters of time> ".
  void GetBuildInfoStr(UtilString& out, const char* date, const char* time) const;
  const char* GetPluginName() const { return mPluginName.Get(); }
  const char* GetProductName() const { return mProductName.Get(); }
  const char* GetMfrName() const { return mMfrName.Get(); }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  int GetHostID() const { return mHostID; }
  EAPI GetAPI() const { return mAPI; }
  const char* GetBundleID() const { return mBundleID.Get(); }
  const char* GetAppGroupID() const { return mAppGroupID.Get(); }
  bool DoesStateChunks() const { return mStateChunks; }

  // Plug-in events.
  virtual void InformHostOfParameterDetailsChange() {}
  // The plug-in's whole state; the defaults are the parameter state.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  // Returns the position after the state, or a negative value for a short or foreign chunk.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) {
    return UnserializeParams(chunk, startPos);
  }
  virtual bool SerializeVST3CtrlrState(IByteChunk& chunk) const {
    (void)chunk;
    return true;
  }
  virtual int UnserializeVST3CtrlrState(const IByteChunk& chunk, int startPos) {
    (void)chunk;
    return startPos;
  }
  virtual void InformHostOfPresetChange() {}
  virtual void OnPresetsModified() {}

  // Parameter state: every plain value as a 64-bit float, index 0 first, nothing around it.
  bool SerializeParams(IByteChunk& chunk) const;
  // Applies the values that fit, then calls OnParamReset(kPresetRecall), also after a short
  // chunk. Returns the position after the values, start when there is nothing to read, or -1.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // Range helpers; indices are inclusive, and a range with start above end does nothing.
  // nameFormat takes one integer.
  void InitParamRange(int startIdx, int endIdx, int countStart, const char* nameFormat,
                      double defaultVal, double minVal, double maxVal, double step,
                      const char* label = "", int flags = 0, const char* group = "",
                      const IParam::Shape& shape = IParam::ShapeLinear(),
                      IParam::EParamUnit unit = IParam::kUnitCustom,
                      IParam::DisplayFunc displayFunc = nullptr);
  void CloneParamRange(int cloneStartIdx, int cloneEndIdx, int startIdx, const char* searchStr = "",
                       const char* replaceStr = "", const char* newGroup = "");
  void CopyParamValues(int startIdx, int destIdx, int nParams);
  // The k-th parameter of outGroup takes the value of the k-th of inGroup.
  void CopyParamValues(const char* inGroup, const char* outGroup);
  void ForParamInRange(int startIdx, int endIdx, const std::function<void(int, IParam&)>& func);
  void ForParamInGroup(const char* group, const std::function<void(int, IParam&)>& func);
  void DefaultParamValues();
  void DefaultParamValues(int startIdx, int endIdx);
  void DefaultParamValues(const char* group);
  void RandomiseParamValues();
  void RandomiseParamValues(int startIdx, int endIdx);
  void RandomiseParamValues(const char* group);
  void PrintParamValues();

  // Presets. The Make... operations fill the first free preset (none: nothing happens).
  int NPresets() const { return mPresets.GetSize(); }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  IPreset* GetPreset(int index) const { return mPresets.Get(index); }
  // One value per parameter, in index order.
  void MakePreset(const char* name, std::initializer_list<double> values);
  // (parameter index, value) pairs; every other parameter keeps its current value.
  void MakePresetFromNamedParams(const char* name,
                                 std::initializer_list<std::pair<int, double>> values);
  void MakePresetFromChunk(const char* name, const IByteChunk& chunk);
  // base64 text decoded into chunkSize bytes (zeros after the text's end).
  void MakePresetFromBlob(const char* name, const char* blob, int chunkSize);
  // count presets named name ("Empty" when null) holding the current state.
  void MakeDefaultPreset(const char* name, int count);
  void EnsureDefaultPreset();
  void PruneUninitializedPresets();
  bool RestorePreset(int index);
  bool RestorePreset(const char* name);
  // "" for an index outside the list.
  const char* GetPresetName(int index) const;
  // Stores the current state in the current preset, which then counts as initialised; a
  // non-empty name replaces its name.
  void ModifyCurrentPreset(const char* name = nullptr);
  bool SerializePresets(IByteChunk& chunk) const;
  int UnserializePresets(const IByteChunk& chunk, int startPos);
  // Source lines describing the current preset, appended to the file.
  void DumpMakePresetSrc(const char* path) const;
  void DumpMakePresetFromNamedParamsSrc(const char* path, const char* const paramEnumNames[]) const;
  void DumpPresetBlob(const char* path) const;

  // Preset and bank files (big-endian, "CcnK"). Savers write through a temporary file and a
  // rename and report failure; loaders refuse short and foreign files.
  bool SavePresetAsFXP(const char* path) const;
  bool LoadPresetFromFXP(const char* path);
  bool SaveBankAsFXB(const char* path) const;
  bool LoadBankFromFXB(const char* path);

 protected:
  // Filled by the plug-in API base.
  UtilString mPluginName;
  UtilString mProductName;
  UtilString mMfrName;
  int32_t mUniqueID = 0;
  int32_t mMfrID = 0;
  uint32_t mVersion = 0;
  uint32_t mHostVersion = 0;
  int32_t mHostID = -1;
  EAPI mAPI = kAPIVST2;
  bool mStateChunks = false;
  UtilString mBundleID;
  UtilString mAppGroupID;

 private:
  IPreset* FirstFreePreset() const;
  // The current state with the framework header in front ("tffp", version 1.0.0).
  bool MakeFrameworkChunk(IByteChunk& chunk, bool isBank) const;
  // UnserializePresets of a bank's list, all or nothing: true when every record read back and
  // the list ended exactly at the chunk's end; otherwise the presets, the current index and the
  // live state are put back as they were, and false.
  bool ApplyPresetList(const IByteChunk& list, int start);
  void WriteCurrentPresetSource(const char* path,
                                const std::function<void(UtilString&)>& body) const;

  int mCurrentPresetIdx = 0;
  UtilPtrList<IPreset> mPresets;
};

}  // namespace plugin
