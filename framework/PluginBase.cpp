/*
 * Turns packed version numbers into text or decimal, moves the parameter values to and from a byte
 * chunk, and applies bulk edits to parameters chosen by index range or by group. Defaulting and
 * randomising share the two ForParam walkers, each passing a small lambda. Writing and reading a
 * chunk must keep the same index order, because the bytes carry neither names nor a count. Reading
 * ends with OnParamReset; the bulk edits make no such call. The object also owns its presets,
 * which start out uninitialised.
 */
#include "framework/PluginBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plugin {
namespace {

// Decimal gives each lower field two digits: 0x00010203 becomes 1 * 10000 + 2 * 100 + 3 = 10203.
// That keeps versions in order while minor and bugfix stay below 100.
int UnpackVersion(uint32_t packed, bool decimal) {
  if (!decimal) return static_cast<int>(packed);
  const int major = static_cast<int>(packed >> 16);
  const int minor = static_cast<int>((packed >> 8) & 0xFF);
  const int bugfix = static_cast<int>(packed & 0xFF);
  return major * 10000 + minor * 100 + bugfix;
}

void FormatVersion(uint32_t packed, UtilString& out) {
  out.SetFormatted(32, "v%d.%d.%d", static_cast<int>(packed >> 16),
                   static_cast<int>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF));
}

// A null group counts as "", so it selects the parameters whose group is empty.
bool IsInGroup(const IParam& param, const char* group) {
  return std::strcmp(param.GetGroup(), group ? group : "") == 0;
}

// rand() scaled by 2^-31 in float arithmetic: 0 to 1.
double RandomNormalized() {
  // Where RAND_MAX is 2147483647, the largest result rounds up to 2147483648 as a float, so
  // exactly 1.0 can come out.
  return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
}

}  // namespace

PluginBase::PluginBase(int nParams, int nPresets) : WebViewEditorDelegate(nParams) {
  for (int i = 0; i < nPresets; ++i) {
    auto* preset = new IPreset;
    // When Add fails the list has not taken the preset, so it is freed here and the object goes on
    // with fewer presets than asked for.
    if (!mPresets.Add(preset)) {
      delete preset;
      break;
    }
  }
}

PluginBase::~PluginBase() {
  mPresets.Empty(true);
}

int PluginBase::GetPluginVersion(bool decimal) const {
  return UnpackVersion(mVersion, decimal);
}
void PluginBase::GetPluginVersionStr(UtilString& out) const {
  FormatVersion(mVersion, out);
}
int PluginBase::GetHostVersion(bool decimal) const {
  return UnpackVersion(mHostVersion, decimal);
}
void PluginBase::GetHostVersionStr(UtilString& out) const {
  FormatVersion(mHostVersion, out);
}

void PluginBase::GetBuildInfoStr(UtilString& out, const char* date, const char* time) const {
  UtilString version;
  GetPluginVersionStr(version);
  out.SetFormatted(256, "%s %s (%s), built on %s at %.5s ", version.Get(), GetAPIStr(),
                   GetArchStr(), date ? date : "", time ? time : "");
}

bool PluginBase::SerializeParams(IByteChunk& chunk) const {
  for (int i = 0; i < NParams(); ++i) {
    const int before = chunk.Size();
    // An unchanged size means that nothing was appended. Values written before the failure stay in
    // the chunk.
    if (chunk.Put(GetParam(i)->Value()) == before) return false;
  }
  return true;
}

int PluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  // A negative start skips the reading but still reaches OnParamReset, and comes back as the
  // result.
  if (startPos >= 0) {
    for (int i = 0; i < NParams(); ++i) {
      double value = 0.0;
      pos = chunk.Get(value, pos);
      // The values already read stay applied: with three parameters and a 16-byte chunk, the first
      // two are set and the third keeps its value.
      if (pos < 0) break;
      GetParam(i)->Set(value);
    }
  }
  OnParamReset(kPresetRecall);
  return pos;
}

void PluginBase::InitParamRange(int startIdx, int endIdx, int countStart, const char* nameFormat,
                                double defaultVal, double minVal, double maxVal, double step,
                                const char* label, int flags, const char* group,
                                const IParam::Shape& shape, IParam::EParamUnit unit,
                                IParam::DisplayFunc displayFunc) {
  for (int i = startIdx; i <= endIdx; ++i) {
    IParam* param = GetParam(i);
    if (!param) continue;
    char name[IParam::kMaxTextBytes + 1];
    // The number follows the offset in the range, not the index: with startIdx 4, countStart 1 and
    // "Band %d", parameter 6 becomes "Band 3". Longer names are cut to kMaxTextBytes.
    std::snprintf(name, sizeof(name), nameFormat ? nameFormat : "", countStart + (i - startIdx));
    param->InitDouble(name, defaultVal, minVal, maxVal, step, label, flags, group, shape, unit,
                      displayFunc);
  }
}

void PluginBase::CloneParamRange(int cloneStartIdx, int cloneEndIdx, int startIdx,
                                 const char* searchStr, const char* replaceStr,
                                 const char* newGroup) {
  for (int i = cloneStartIdx; i <= cloneEndIdx; ++i) {
    const IParam* source = GetParam(i);
    IParam* clone = GetParam(startIdx + (i - cloneStartIdx));
    if (!source || !clone || source == clone) continue;
    clone->Init(*source, searchStr, replaceStr, newGroup);
    clone->Set(source->Value());
  }
}

void PluginBase::CopyParamValues(int startIdx, int destIdx, int nParams) {
  // Copies upwards one by one, so a destination that overlaps the source from above sees values
  // already replaced: copying three from 0 to 1 spreads value 0 over 1, 2 and 3.
  for (int k = 0; k < nParams; ++k) {
    const IParam* source = GetParam(startIdx + k);
    IParam* dest = GetParam(destIdx + k);
    if (source && dest) dest->Set(source->Value());
  }
}

void PluginBase::CopyParamValues(const char* inGroup, const char* outGroup) {
  std::vector<IParam*> inputs;
  std::vector<IParam*> outputs;
  for (int i = 0; i < NParams(); ++i) {
    IParam* param = GetParam(i);
    // With the same group given twice, each match goes to the inputs and nothing is copied.
    if (IsInGroup(*param, inGroup))
      inputs.push_back(param);
    else if (IsInGroup(*param, outGroup))
      outputs.push_back(param);
  }
  // The shorter group sets the count; surplus parameters on either side are left alone.
  for (size_t k = 0; k < inputs.size() && k < outputs.size(); ++k)
    outputs[k]->Set(inputs[k]->Value());
}

void PluginBase::ForParamInRange(int startIdx, int endIdx,
                                 const std::function<void(int, IParam&)>& func) {
  for (int i = startIdx; i <= endIdx; ++i) {
    if (IParam* param = GetParam(i)) func(i, *param);
  }
}

void PluginBase::ForParamInGroup(const char* group, const std::function<void(int, IParam&)>& func) {
  for (int i = 0; i < NParams(); ++i) {
    if (IsInGroup(*GetParam(i), group)) func(i, *GetParam(i));
  }
}

void PluginBase::DefaultParamValues() {
  // Without parameters this is the range 0 to -1, which does nothing.
  DefaultParamValues(0, NParams() - 1);
}

void PluginBase::DefaultParamValues(int startIdx, int endIdx) {
  ForParamInRange(startIdx, endIdx, [](int, IParam& param) { param.SetToDefault(); });
}

void PluginBase::DefaultParamValues(const char* group) {
  ForParamInGroup(group, [](int, IParam& param) { param.SetToDefault(); });
}

void PluginBase::RandomiseParamValues() {
  RandomiseParamValues(0, NParams() - 1);
}

void PluginBase::RandomiseParamValues(int startIdx, int endIdx) {
  ForParamInRange(startIdx, endIdx,
                  [](int, IParam& param) { param.SetNormalized(RandomNormalized()); });
}

void PluginBase::RandomiseParamValues(const char* group) {
  ForParamInGroup(group, [](int, IParam& param) { param.SetNormalized(RandomNormalized()); });
}

// Parameters have nothing to print in this program.
void PluginBase::PrintParamValues() {}

}  // namespace plugin
