/*
 * Checks, stores, converts and prints the value of one parameter. The typed initialisers end in
 * the longer InitDouble, which tests its arguments before it writes a field; those that set a type
 * first put the old one back when it refuses. Plain values are stored through Constrain, and
 * normalized ones pass through the shape first, so the range has to be in place before the shape
 * is initialised. Display tries the custom function, then a display text, then the number, and
 * StringToValue reverses the last two.
 */
#include "framework/IParam.h"

#include "framework/NumberText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace plugin {
namespace {

// Copies at most kMaxTextBytes bytes of text, cut at a whole UTF-8 character.
void CopyText(char (&dest)[IParam::kMaxTextBytes + 1], const char* text) {
  // A result of kMaxTextBytes + 1 only means "too long"; strnlen reads no further than that.
  size_t len = text ? strnlen(text, IParam::kMaxTextBytes + 1) : 0;
  if (len > IParam::kMaxTextBytes) {
    len = IParam::kMaxTextBytes;
    // With 30 ASCII bytes and then a two-byte character, text[31] is its second byte, so len drops
    // to 30 and the whole character is left out.
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
      --len;  // text[len] continues a character that would be cut
  }
  if (len > 0) std::memmove(dest, text, len);
  dest[len] = '\0';
}

void Refuse(const char* name, const char* why) {
  std::fprintf(stderr, "Stompforge parameter '%s' not initialised: %s\n", name ? name : "", why);
}

// The null for kTypeNone makes GetJSON leave out the "type" key.
const char* TypeName(IParam::EParamType type) {
  switch (type) {
    case IParam::kTypeBool:
      return "bool";
    case IParam::kTypeInt:
      return "int";
    case IParam::kTypeEnum:
      return "enum";
    case IParam::kTypeDouble:
      return "float";
    default:
      return nullptr;
  }
}

// Counts the decimals needed to print the step: 0.25 becomes 2.5, then 25, which is whole, so the
// answer is 2. A step such as 1/3 never becomes whole and gets 6.
int PrecisionOfStep(double step) {
  if (step == std::floor(step)) return 0;
  for (int precision = 1; precision <= 5; ++precision) {
    step *= 10.0;
    if (step == std::floor(step)) return precision;
  }
  return 6;
}

}  // namespace

// Starts with a linear shape so that mShape is never null, even before an initialiser has run.
IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

IParam::~IParam() = default;

// The first type set stays. InitBool and its siblings rely on this: they set their type first, and
// the kTypeDouble that InitDouble asks for then changes nothing.
void IParam::SetTypeIfNone(EParamType type) {
  if (mType == kTypeNone) mType = type;
}

bool IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                        double step, const char* label, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, step, label, flags, group,
                    ShapeLinear());
}

bool IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                        double step, const char* label, int flags, const char* group,
                        const Shape& shape, EParamUnit unit, DisplayFunc displayFunc) {
  // The range spans at least one step: minimum 0, maximum 0 and step 1 give 0..1.
  const double rangeMax = std::max(minValue + step, maxValue);
  if (!std::isfinite(defaultValue) || !std::isfinite(minValue) || !std::isfinite(maxValue) ||
      !std::isfinite(step)) {
    Refuse(name, "a number is not finite");
    return false;
  }
  if ((flags & kFlagStepped) && step <= 0.0) {
    Refuse(name, "a stepped parameter needs a step above 0");
    return false;
  }
  // Two finite ends can still lie infinitely far apart, as with -1e308 and 1e308, and the shapes
  // multiply and divide by that width.
  if (!(rangeMax > minValue) || !std::isfinite(rangeMax - minValue)) {
    Refuse(name, "the range is empty");
    return false;
  }
  // ShapeExp takes the logarithm of the maximum. A minimum of 0 or less is accepted, because the
  // shape substitutes a small positive start.
  if (dynamic_cast<const ShapeExp*>(&shape) && rangeMax <= 0.0) {
    Refuse(name, "an exponential shape needs a maximum above 0");
    return false;
  }
  if (const auto* pow = dynamic_cast<const ShapePowCurve*>(&shape);
      pow && !(pow->GetExponent() > 0.0 && std::isfinite(pow->GetExponent()))) {
    Refuse(name, "a power curve needs an exponent above 0");
    return false;
  }

  // Nothing below this point can refuse, so a false return has left every field untouched. Keep
  // new checks above it.
  SetTypeIfNone(kTypeDouble);
  CopyText(mName, name);
  CopyText(mLabel, label);
  CopyText(mGroup, group);
  mMin = minValue;
  mMax = rangeMax;
  mStep = step;
  // Kept as given, while the current value is constrained: a default of 12 on a 0..10 range starts
  // the value at 10, yet GetDefault returns 12.
  mDefault = defaultValue;
  mUnit = unit;
  mFlags = flags;
  mDisplayFunction = std::move(displayFunc);
  // Constrain reads the range and step set above; the shape is not involved.
  Set(defaultValue);
  // Overwrites any precision set earlier, so SetDisplayPrecision has to follow the initialiser.
  mDisplayPrecision = PrecisionOfStep(step);
  // The clone lets callers pass a temporary shape. Its Init reads the range through the getters,
  // so mMin and mMax must already hold the new values.
  mShape = shape.Clone();
  mShape->Init(*this);
  return true;
}

// A stepped 0..1 range with step 1, so a stored value is exactly 0 or 1 and matches one of the two
// display texts.
bool IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags,
                      const char* group, const char* offText, const char* onText) {
  const EParamType previousType = mType;
  SetTypeIfNone(kTypeBool);
  if (!InitDouble(name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped,
                  group)) {
    mType = previousType;
    return false;
  }
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
  return true;
}

// Values are indices: a count of 3 gives 0..2. A count of 1 still gives 0..1, since InitDouble
// widens the range to one step.
bool IParam::InitEnumTexts(const char* name, int defaultValue, int count, const char* label,
                           int flags, const char* group, const char* const* texts, int nTexts) {
  const EParamType previousType = mType;
  SetTypeIfNone(kTypeEnum);
  if (!InitDouble(name, defaultValue, 0.0, count - 1.0, 1.0, label, flags | kFlagStepped, group)) {
    mType = previousType;
    return false;
  }
  // Texts beyond count are dropped; an index without a text is displayed as a number.
  for (int i = 0; i < std::min(count, nTexts); ++i) SetDisplayText(i, texts[i]);
  return true;
}

bool IParam::InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts,
                      int flags, const char* group) {
  const int count = static_cast<int>(texts.size());
  return InitEnumTexts(name, defaultValue, count, "", flags, group, texts.begin(), count);
}

bool IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue,
                     const char* label, int flags, const char* group) {
  const EParamType previousType = mType;
  SetTypeIfNone(kTypeInt);
  if (!InitDouble(name, defaultValue, minValue, maxValue, 1.0, label, flags | kFlagStepped,
                  group)) {
    mType = previousType;
    return false;
  }
  return true;
}

// The exponential shape gives equal normalized distances equal frequency ratios, so a maximum of 0
// or less is refused.
bool IParam::InitFrequency(const char* name, double defaultValue, double minValue, double maxValue,
                           double step, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, step, "Hz", flags, group, ShapeExp(),
                    kUnitFrequency);
}

bool IParam::InitSeconds(const char* name, double defaultValue, double minValue, double maxValue,
                         double step, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, step, "Seconds", flags, group,
                    ShapeLinear(), kUnitSeconds);
}

// Without kFlagStepped the step of 1 does not round the value; it sets the display precision to 0,
// so 12.4 stays stored and shows as 12.
bool IParam::InitMilliseconds(const char* name, double defaultValue, double minValue,
                              double maxValue, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, 1.0, "ms", flags, group, ShapeLinear(),
                    kUnitMilliseconds);
}

bool IParam::InitGain(const char* name, double defaultValue, double minValue, double maxValue,
                      double step, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, step, "dB", flags, group, ShapeLinear(),
                    kUnitDB);
}

bool IParam::InitPercentage(const char* name, double defaultValue, double minValue, double maxValue,
                            int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, 1.0, "%", flags, group, ShapeLinear(),
                    kUnitPercentage);
}

bool IParam::InitAngleDegrees(const char* name, double defaultValue, double minValue,
                              double maxValue, int flags, const char* group) {
  return InitDouble(name, defaultValue, minValue, maxValue, 1.0, "degrees", flags, group,
                    ShapeLinear(), kUnitDegrees);
}

// The value is an index counted from minNote, not a note number: with minNote 48, value 12 is note
// 60.
bool IParam::InitPitch(const char* name, int defaultValue, int minNote, int maxNote, int flags,
                       const char* group, bool isMiddleCC4) {
  static const char* const kNoteNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                             "F#", "G ", "G#", "A ", "A#", "B "};
  // A negative note would give a negative remainder below and index outside kNoteNames.
  if (minNote < 0 || maxNote < minNote) {
    Refuse(name, "pitch notes must run upwards from 0 or more");
    return false;
  }
  const EParamType previousType = mType;
  SetTypeIfNone(kTypeEnum);
  if (!InitDouble(name, defaultValue, 0.0, static_cast<double>(maxNote) - minNote, 1.0, "",
                  flags | kFlagStepped, group)) {
    mType = previousType;
    return false;
  }
  for (int i = 0; i <= maxNote - minNote; ++i) {
    const int note = minNote + i;
    // Note 60 gives 60 / 12 = 5, so octave 3, or 4 when isMiddleCC4 is set.
    const int octave = note / 12 - (isMiddleCC4 ? 1 : 2);
    char text[16];
    std::snprintf(text, sizeof(text), "%s%i", kNoteNames[note % 12], octave);
    SetDisplayText(i, text);
  }
  return true;
}

// Copies the setup but not the current value, which starts from the source's default. Display
// precision is derived again from the step, so one set by SetDisplayPrecision on the source is not
// carried over.
bool IParam::Init(const IParam& source, const char* searchText, const char* replaceText,
                  const char* newGroup) {
  UtilString name(source.mName);
  if (searchText && *searchText) {
    // Only the first match is replaced: "Osc 1 Gain 1" with "1" and "2" becomes "Osc 2 Gain 1".
    // Without a match the name stays as it is.
    if (const char* found = std::strstr(source.mName, searchText)) {
      const int prefixLength = static_cast<int>(found - source.mName);
      name.Set(prefixLength > 0 ? source.mName : "", prefixLength);
      name.Append(replaceText);
      name.Append(found + std::strlen(searchText));
    }
  }
  const EParamType previousType = mType;
  SetTypeIfNone(source.mType);
  if (!InitDouble(name.Get(), source.mDefault, source.mMin, source.mMax, source.mStep,
                  source.mLabel, source.mFlags, (newGroup && *newGroup) ? newGroup : source.mGroup,
                  *source.mShape, source.mUnit, source.mDisplayFunction)) {
    mType = previousType;
    return false;
  }
  for (int i = 0; i < source.NDisplayTexts(); ++i) {
    double value = 0.0;
    const char* text = source.GetDisplayTextAtIdx(i, &value);
    SetDisplayText(value, text);
  }
  return true;
}

int IParam::Int() const {
  const double value = Value();
  // Truncation toward zero of a value beyond int's range is undefined; saturate instead.
  return static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

double IParam::Constrain(double value) const {
  // NaN must go first: it fails both range comparisons and would otherwise be stored. The default
  // may itself lie off the range, so it passes through the same steps.
  if (std::isnan(value)) value = mDefault;
  // Steps are counted from 0, not from mMin. Clamping comes after rounding, so a bound off that
  // grid can still be reached: on 1..10 with step 4, 10 rounds to 12 and is clamped to 10.
  if (IsStepped() && mStep > 0.0) value = std::round(value / mStep) * mStep;
  if (value < mMin) value = mMin;
  if (value > mMax) value = mMax;
  return value;
}

// NaN goes to the bottom of the range here, unlike in Constrain, where it becomes the default.
double IParam::FromNormalized(double normalized) const {
  normalized = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
  return Constrain(mShape->NormalizedToValue(normalized, *this));
}

double IParam::ToNormalized(double value) const {
  const double normalized = mShape->ValueToNormalized(Constrain(value), *this);
  // An exponential shape yields minus infinity for a value of 0 and NaN for a negative one; both
  // end as 0.
  return std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
}

// Appends without looking for an entry with the same value, so the earlier text keeps winning in
// lookups. A text over 31 bytes is stored cut, and MapDisplayText matches only the cut form.
void IParam::SetDisplayText(double value, const char* text) {
  DisplayText record{};
  record.mValue = value;
  CopyText(record.mText, text);
  mDisplayTexts.Add(record);
}

const char* IParam::GetDisplayTextAtIdx(int index, double* value) const {
  if (index < 0 || index >= NDisplayTexts()) return "";
  const DisplayText& record = mDisplayTexts.Get()[index];
  if (value) *value = record.mValue;
  return record.mText;
}

// The comparison is exact. With a step of 0.1 the third step is stored as 3 * 0.1, which differs
// from the literal 0.3, so register texts with the value Constrain returns.
const char* IParam::GetDisplayText(double value) const {
  for (int i = 0; i < NDisplayTexts(); ++i)
    if (mDisplayTexts.Get()[i].mValue == value) return mDisplayTexts.Get()[i].mText;
  return "";
}

bool IParam::MapDisplayText(const char* text, double* value) const {
  if (!text) return false;
  for (int i = 0; i < NDisplayTexts(); ++i) {
    if (std::strcmp(mDisplayTexts.Get()[i].mText, text) == 0) {
      if (value) *value = mDisplayTexts.Get()[i].mValue;
      return true;
    }
  }
  return false;
}

void IParam::GetDisplay(double value, bool isNormalized, UtilString& out,
                        bool withDisplayText) const {
  if (isNormalized) value = FromNormalized(value);
  // A custom function also overrides withDisplayText, and receives the plain value even when a
  // normalized one came in.
  if (mDisplayFunction) {
    mDisplayFunction(value, out);
    return;
  }
  if (withDisplayText) {
    const char* text = GetDisplayText(value);
    // An empty display text counts as none and falls through to the number.
    if (*text) {
      out.Set(text, 32);
      return;
    }
  }

  double shown = value;
  if (value == 0.0)
    shown = 0.0;  // also for -0.0
  else if (mFlags & kFlagNegateDisplay)
    shown = -value;

  UtilString text;
  if (mDisplayPrecision == 0)
    AppendFixed(text, std::round(shown), 0);
  else
    AppendFixed(text, shown, mDisplayPrecision, (mFlags & kFlagSignDisplay) && value != 0.0);
  out.Set(text.Get(), 32);
}

// A matching display text wins and returns its value without Constrain. Unknown text on a bool or
// enum gives 0. Numbers undo the sign inversion of GetDisplay: with kFlagNegateDisplay, -6 shows
// as 6 and typing 6 gives -6.
double IParam::StringToValue(const char* text) const {
  double mapped = 0.0;
  if (MapDisplayText(text, &mapped)) return mapped;
  if (mType == kTypeBool || mType == kTypeEnum) return 0.0;
  double value = ParseNumber(text);
  if (mFlags & kFlagNegateDisplay) value = -value;
  return Constrain(value);
}

const char* IParam::GetLabel() const {
  return *GetDisplayText(static_cast<double>(Int())) ? "" : mLabel;
}

void IParam::GetBounds(double& minValue, double& maxValue) const {
  minValue = mMin;
  maxValue = mMax;
}

// The three known shapes are siblings, so the order of tests is free; a class derived from one of
// them reports that one's number.
int IParam::GetShapeID() const {
  if (dynamic_cast<const ShapeLinear*>(mShape.get())) return 0;
  if (dynamic_cast<const ShapePowCurve*>(mShape.get())) return 1;
  if (dynamic_cast<const ShapeExp*>(mShape.get())) return 2;
  return 3;
}

double IParam::GetShapeValue() const {
  const auto* pow = dynamic_cast<const ShapePowCurve*>(mShape.get());
  return pow ? pow->GetExponent() : 0.0;
}

void IParam::GetJSON(UtilString& out, int index) const {
  // The ordered type keeps the keys in the order they are added below.
  nlohmann::ordered_json description;
  description["id"] = index;
  description["name"] = mName;
  if (const char* type = TypeName(mType)) description["type"] = type;
  description["min"] = mMin;
  description["max"] = mMax;
  description["default"] = mDefault;
  description["display_type"] = mShape->GetDisplayType();
  description["rate"] = "control";
  // Names are cut at whole characters but may hold any bytes; never let a bad one throw.
  out.Append(description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace plugin
