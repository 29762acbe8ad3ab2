#pragma once
// One automatable value of the plug-in: a typed, bounded, optionally stepped number with a
// name, unit label, group, shape (plain <-> normalized mapping) and display rules.
//
// Threads: the value is written by atomic store from the main thread and read from any
// thread, the audio thread included. Every other field is written only by the Init...
// operations on the main thread before processing starts and is read-only afterwards.

#include "framework/UtilHeapBuf.h"
#include "framework/UtilString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace plugin {

class IParam {
 public:
  class Shape;
  class ShapeLinear;
  class ShapePowCurve;
  class ShapeExp;

  enum EParamType : int32_t {
    kTypeNone = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeEnum = 3,
    kTypeDouble = 4,
  };

  // Codes reported to hosts; other values are legal and passed through as they stand.
  enum EParamUnit : int32_t {
    kUnitPercentage = 0,
    kUnitSeconds = 1,
    kUnitMilliseconds = 2,
    kUnitDB = 4,
    kUnitDegrees = 8,
    kUnitFrequency = 12,
    kUnitCustom = 21,
  };

  enum EFlags : int32_t {
    kFlagStepped = 2,
    kFlagNegateDisplay = 4,  // display and text entry show the value with its sign inverted
    kFlagSignDisplay = 8,    // numbers above zero get a "+"
  };

  // Formats a plain value for display; replaces every other display rule when set.
  using DisplayFunc = std::function<void(double value, UtilString& text)>;

  static constexpr int kMaxTextBytes = 31;  // names, labels, groups and display texts

  struct DisplayText {
    double mValue;
    char mText[kMaxTextBytes + 1];
  };

  IParam();
  ~IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Initialisers (main thread, before processing). Each returns false and leaves the
  // parameter as it was when the arguments would give a range, step or shape that makes
  // NaN: non-finite numbers, a step of 0 or less on a stepped parameter, an empty range, an
  // exponential shape with max <= 0, a power curve with an exponent <= 0.
  bool InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  // Display texts come from firstText and the texts after it (as many as given, at most count).
  template <class... MoreTexts>
  bool InitEnum(const char* name, int defaultValue, int count, const char* label = "",
                int flags = 0, const char* group = "", const char* firstText = nullptr,
                MoreTexts... moreTexts) {
    const char* texts[] = {firstText, static_cast<const char*>(moreTexts)...};
    return InitEnumTexts(name, defaultValue, count, label, flags, group,
                         firstText ? texts : nullptr,
                         firstText ? static_cast<int>(sizeof...(moreTexts)) + 1 : 0);
  }
  bool InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts,
                int flags = 0, const char* group = "");
  bool InitInt(const char* name, int defaultValue, int minValue, int maxValue,
               const char* label = "", int flags = 0, const char* group = "");
  bool InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                  double step, const char* label = "", int flags = 0, const char* group = "");
  bool InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                  double step, const char* label, int flags, const char* group, const Shape& shape,
                  EParamUnit unit = kUnitCustom, DisplayFunc displayFunc = nullptr);
  bool InitFrequency(const char* name, double defaultValue, double minValue, double maxValue,
                     double step, int flags = 0, const char* group = "");
  bool InitSeconds(const char* name, double defaultValue, double minValue, double maxValue,
                   double step, int flags = 0, const char* group = "");
  bool InitMilliseconds(const char* name, double defaultValue, double minValue, double maxValue,
                        int flags = 0, const char* group = "");
  bool InitGain(const char* name, double defaultValue, double minValue, double maxValue,
                double step, int flags = 0, const char* group = "");
  bool InitPercentage(const char* name, double defaultValue, double minValue, double maxValue,
                      int flags = 0, const char* group = "");
  bool InitAngleDegrees(const char* name, double defaultValue, double minValue, double maxValue,
                        int flags = 0, const char* group = "");
  // An enumerated parameter of note names from minNote to maxNote ("C 3" is note 60, or "C 4"
  // when isMiddleCC4); defaultValue is an index into that list. minNote must be 0 or more.
  bool InitPitch(const char* name, int defaultValue, int minNote, int maxNote, int flags = 0,
                 const char* group = "", bool isMiddleCC4 = false);
  // Copies source: its name with the first searchText replaced by replaceText, newGroup when
  // not empty, range, shape, display function and display texts.
  bool Init(const IParam& source, const char* searchText, const char* replaceText,
            const char* newGroup = "");

  // Values. Plain values throughout; normalized values (0..1 through the shape) only at the
  // page and in preset files.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  int Int() const;
  // Rounds to the step (halves away from zero) when stepped, then clamps to the range. NaN
  // becomes the default.
  double Constrain(double value) const;
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  // Stores the default as it stands, without stepping or clamping.
  void SetToDefault() { mValue.store(mDefault, std::memory_order_relaxed); }
  // normalized is clamped to 0..1 first.
  double FromNormalized(double normalized) const;
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  double ToNormalized(double value) const;
  double GetNormalized() const { return ToNormalized(Value()); }

  // Display texts: fixed texts for exact values, in insertion order; lookups take the first
  // match.
  void SetDisplayText(double value, const char* text);
  int NDisplayTexts() const { return mDisplayTexts.GetSize(); }
  // "" for an index outside the list.
  const char* GetDisplayTextAtIdx(int index, double* value = nullptr) const;
  const char* GetDisplayText(double value) const;
  bool MapDisplayText(const char* text, double* value) const;
  void SetDisplayPrecision(int precision) { mDisplayPrecision = precision; }
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  // The display text of a plain value (or of a normalized one when isNormalized).
  void GetDisplay(double value, bool isNormalized, UtilString& out,
                  bool withDisplayText = true) const;
  void GetDisplay(UtilString& out, bool withDisplayText = true) const {
    GetDisplay(Value(), false, out, withDisplayText);
  }
  // Text entry: a display text's value, else the number read independent of the locale.
  double StringToValue(const char* text) const;

  const char* GetName() const { return mName; }
  // "" when the current value has a display text.
  const char* GetLabel() const;
  const char* GetGroup() const { return mGroup; }
  EParamType Type() const { return mType; }
  EParamUnit Unit() const { return mUnit; }
  int GetFlags() const { return mFlags; }
  bool IsStepped() const { return (mFlags & kFlagStepped) != 0; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetStep() const { return mStep; }
  double GetDefault() const { return mDefault; }
  void GetBounds(double& minValue, double& maxValue) const;
  // 0 linear, 1 power curve, 2 exponential, 3 any other.
  int GetShapeID() const;
  // The exponent of a power curve, else 0.
  double GetShapeValue() const;
  const Shape& GetShape() const { return *mShape; }

  // Appends the parameter's JSON description (one object, no line breaks).
  void GetJSON(UtilString& out, int index) const;

 private:
  bool InitEnumTexts(const char* name, int defaultValue, int count, const char* label, int flags,
                     const char* group, const char* const* texts, int nTexts);
  void SetTypeIfNone(EParamType type);

  static_assert(std::atomic<double>::is_always_lock_free,
                "the audio thread reads parameter values");

  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  std::atomic<double> mValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  int mFlags = 0;
  char mName[kMaxTextBytes + 1] = {};
  char mLabel[kMaxTextBytes + 1] = {};
  char mGroup[kMaxTextBytes + 1] = {};
  std::unique_ptr<Shape> mShape;
  DisplayFunc mDisplayFunction;
  UtilTypedBuf<DisplayText> mDisplayTexts{4096};
};

}  // namespace plugin

#include "framework/IParamShape.h"
