/*
 * Pins down how a parameter is initialised, limited, mapped to 0..1, shown as text, parsed from
 * text and described as JSON. A parameter is set up by one of its initialisers, which returns
 * false and keeps the earlier state if the numbers cannot work. Values then pass between plain,
 * normalized and text form, with step, shape and flags deciding the result. Most tests build a
 * parameter, convert a few values and compare them with results worked out by hand.
 */
#include "framework/IParam.h"

#include "framework/NumberText.h"
#include "tests/framework/ScopedNumericLocale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using plugin::IParam;

// Wraps GetDisplay so that results compare as std::string. With isNormalized set, the value is
// read as 0..1 and mapped to the range first.
std::string Display(const IParam& param, double value, bool isNormalized = false) {
  UtilString text;
  param.GetDisplay(value, isNormalized, text);
  return text.Get();
}

// These are the values a parameter has before an initialiser succeeds, and a refused one must
// leave them in place.
TEST(IParam, StartsAsAnUntypedLinearZeroToOneParameter) {
  IParam param;
  EXPECT_EQ(param.Type(), IParam::kTypeNone);
  EXPECT_EQ(param.Unit(), IParam::kUnitCustom);
  EXPECT_EQ(param.Value(), 0.0);
  EXPECT_EQ(param.GetMin(), 0.0);
  EXPECT_EQ(param.GetMax(), 1.0);
  EXPECT_EQ(param.GetStep(), 1.0);
  EXPECT_EQ(param.GetShapeID(), 0);
  EXPECT_STREQ(param.GetName(), "");
}

// The arguments after the name are default, min, max and step. Max 2 lies below min 5, so it
// becomes 5 + 0.5 = 5.5 and the range is never empty.
TEST(IParam, InitDoubleRaisesMaxToOneStepAboveMin) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("Drive", 0, 5, 2, 0.5));
  EXPECT_EQ(param.GetMax(), 5.5);
  EXPECT_EQ(param.Type(), IParam::kTypeDouble);
}

// The precision is the number of decimals needed to write the step: 0.25 needs 2 and 5.0 none. It
// stops at 6, so a step of 1e-7 does not give 7.
TEST(IParam, DisplayPrecisionFollowsTheStep) {
  const std::pair<double, int> cases[] = {{0.1, 1},  {0.01, 2},  {1.0, 0}, {1e-7, 6},
                                          {0.25, 2}, {0.001, 3}, {5.0, 0}};
  for (const auto& [step, precision] : cases) {
    IParam param;
    ASSERT_TRUE(param.InitDouble("p", 0, 0, 100, step));
    EXPECT_EQ(param.GetDisplayPrecision(), precision) << step;
  }
}

// Rounding works in whole steps: 0.25 / 0.5 is 0.5, which rounds to 1 step, or 0.5, while 0.2 /
// 0.5 is 0.4 and rounds to 0. Set goes the same way: 3.3 is 6.6 steps, so 7 steps, or 3.5.
TEST(IParam, ConstrainRoundsHalvesAwayFromZeroThenClamps) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 0, -10, 10, 0.5, "", IParam::kFlagStepped));
  EXPECT_EQ(param.Constrain(0.25), 0.5);
  EXPECT_EQ(param.Constrain(-0.25), -0.5);
  EXPECT_EQ(param.Constrain(0.2), 0.0);
  EXPECT_EQ(param.Constrain(99), 10.0);
  EXPECT_EQ(param.Constrain(-99), -10.0);
  param.Set(3.3);
  EXPECT_EQ(param.Value(), 3.5);
}

TEST(IParam, NaNNeverBecomesTheValue) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 25, 0, 100, 1));
  param.Set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(param.Value(), 25.0);
  // A normalized NaN ends at the minimum, unlike a plain NaN, which leaves 25 in place.
  param.SetNormalized(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(param.Value(), 0.0);
}

TEST(IParam, FromNormalizedClampsItsInput) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 0, 10, 20, 0.1));
  EXPECT_EQ(param.FromNormalized(1.5), 20.0);
  EXPECT_EQ(param.FromNormalized(-0.5), 10.0);
  EXPECT_EQ(param.FromNormalized(0.5), 15.0);
  // The way back is clamped too: 25 lies above the maximum of 20 and gives 1 instead of 1.5.
  EXPECT_EQ(param.ToNormalized(25.0), 1.0);
  EXPECT_EQ(param.ToNormalized(15.0), 0.5);
}

// The initialiser clamps the starting value to 100 but keeps the default as given, so SetToDefault
// can put the value outside the range.
TEST(IParam, SetToDefaultStoresTheDefaultUnclamped) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 150, 0, 100, 1));
  EXPECT_EQ(param.Value(), 100.0);
  param.SetToDefault();
  EXPECT_EQ(param.Value(), 150.0);
}

TEST(IParam, InitialisationRefusesWhatWouldMakeNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double defaultValue, minValue, maxValue, step;
    int flags;
    int shape;  // 0 linear, 1 exponential, 2 power curve with exponent 0, 3 power curve -1
  };
  // Each row would lead to a division by zero, a logarithm of a number that is not positive, or an
  // overflow. With min and max both 5 and step 0, raising max by one step still leaves an empty
  // range, so normalizing would divide by 0. The last row spans 3.4e308, more than a double can
  // hold.
  const Case cases[] = {
      {"stepped with step 0", 0, 0, 10, 0, IParam::kFlagStepped, 0},
      {"stepped with negative step", 0, 0, 10, -1, IParam::kFlagStepped, 0},
      {"empty range without a step", 0, 5, 5, 0, 0, 0},
      {"exponential with max 0", -5, -10, 0, 1, 0, 1},
      {"exponential with negative max", -5, -10, -2, 1, 0, 1},
      {"power curve exponent 0", 0, 0, 1, 0.1, 0, 2},
      {"power curve negative exponent", 0, 0, 1, 0.1, 0, 3},
      {"NaN min", 0, nan, 1, 0.1, 0, 0},
      {"infinite max", 0, 0, inf, 0.1, 0, 0},
      {"NaN default", nan, 0, 1, 0.1, 0, 0},
      {"NaN step", 0, 0, 1, nan, 0, 0},
      {"range too wide for doubles", 0, -1.7e308, 1.7e308, 1, 0, 0},
  };
  for (const Case& c : cases) {
    IParam param;
    // A valid setup comes first, so that the checks after a refusal can tell whether any part of
    // it was overwritten.
    ASSERT_TRUE(param.InitGain("Level", 3, -12, 12, 0.5));
    bool isAccepted = true;
    switch (c.shape) {
      case 0:
        isAccepted =
            param.InitDouble("Bad", c.defaultValue, c.minValue, c.maxValue, c.step, "", c.flags);
        break;
      case 1:
        isAccepted = param.InitDouble("Bad", c.defaultValue, c.minValue, c.maxValue, c.step, "",
                                      c.flags, "", IParam::ShapeExp());
        break;
      default:
        isAccepted =
            param.InitDouble("Bad", c.defaultValue, c.minValue, c.maxValue, c.step, "", c.flags, "",
                             IParam::ShapePowCurve(c.shape == 2 ? 0.0 : -1.0));
        break;
    }
    EXPECT_FALSE(isAccepted) << c.what;
    // The earlier initialisation stands.
    EXPECT_STREQ(param.GetName(), "Level") << c.what;
    EXPECT_EQ(param.GetMin(), -12.0) << c.what;
    EXPECT_EQ(param.Value(), 3.0) << c.what;
    EXPECT_STREQ(param.GetLabel(), "dB") << c.what;
  }
}

// The typed initialisers add a type and texts on top of the range. If the range is refused,
// neither may be left behind, or the parameter would claim a type it was never set up for.
TEST(IParam, ARefusedTypedInitialiserLeavesTheTypeAlone) {
  IParam pitch;
  EXPECT_FALSE(pitch.InitPitch("Note", 0, -1, 10));
  EXPECT_EQ(pitch.Type(), IParam::kTypeNone);
  EXPECT_EQ(pitch.NDisplayTexts(), 0);
  IParam frequency;
  EXPECT_FALSE(frequency.InitFrequency("Freq", -5, -20, -1, 1));
  EXPECT_EQ(frequency.Type(), IParam::kTypeNone);
}

TEST(IParam, ShapesMapBetweenPlainAndNormalizedValues) {
  IParam linear;
  ASSERT_TRUE(linear.InitDouble("p", 0, -10, 10, 0.01));
  EXPECT_DOUBLE_EQ(linear.FromNormalized(0.25), -5.0);

  IParam power;
  ASSERT_TRUE(power.InitDouble("p", 0, 0, 100, 0.01, "", 0, "", IParam::ShapePowCurve(2.0)));
  EXPECT_DOUBLE_EQ(power.FromNormalized(0.5), 25.0);
  EXPECT_DOUBLE_EQ(power.ToNormalized(25.0), 0.5);
  EXPECT_EQ(power.GetShapeID(), 1);
  EXPECT_EQ(power.GetShapeValue(), 2.0);

  IParam geometric;
  ASSERT_TRUE(geometric.InitFrequency("f", 40, 4, 400, 0.001));
  EXPECT_NEAR(geometric.FromNormalized(0.5), 40.0, 1e-9);
  EXPECT_NEAR(geometric.ToNormalized(40.0), 0.5, 1e-12);
  EXPECT_EQ(geometric.GetShapeID(), 2);
  EXPECT_EQ(geometric.GetShapeValue(), 0.0);

  IParam fromZero;
  // A minimum of 0 has no logarithm, so the curve starts at a tiny positive value, and normalized
  // 0 gives about 1e-8 instead of the minimum.
  ASSERT_TRUE(fromZero.InitDouble("f", 1, 0, 1000, 1e-9, "", 0, "", IParam::ShapeExp()));
  EXPECT_NEAR(fromZero.FromNormalized(0.0), 1e-8, 1e-20);  // inside the range, kept
  EXPECT_EQ(fromZero.ToNormalized(0.0), 0.0);              // log(0) is clamped, not NaN
}

TEST(IParam, PowerCurveDisplayTypes) {
  // Exponents share a display type in bands: 2.0 and 2.5 both give 4, while 3.0 moves on to 6.
  // Exponent 1 is a straight line and gets the linear type 0.
  const std::pair<double, int> cases[] = {{3.0, 6}, {2.0, 4}, {0.3, 5},
                                          {0.5, 3}, {1.0, 0}, {2.5, 4}};
  for (const auto& [exponent, displayType] : cases)
    EXPECT_EQ(IParam::ShapePowCurve(exponent).GetDisplayType(), displayType) << exponent;
  EXPECT_EQ(IParam::ShapeLinear().GetDisplayType(), 0);
  EXPECT_EQ(IParam::ShapeExp().GetDisplayType(), 1);
}

TEST(IParam, DisplayTextOfNumbers) {
  struct Case {
    const char* what;
    double value;
    double step;
    int flags;
    const char* expected;
  };
  // The step sets the number of decimals. Negation is applied before the sign is chosen, so -1.5
  // with both flags becomes "+1.50". The sign is judged on the rounded number, so -0.001 at two
  // decimals shows "0.00" and not "-0.00".
  const Case cases[] = {
      {"integer precision rounds half away from zero", 2.5, 1, 0, "3"},
      {"negative integer", -2.5, 1, 0, "-3"},
      {"negative zero is zero", -0.0, 1, 0, "0"},
      {"rounds to zero without a sign", -0.4, 1, 0, "0"},
      {"decimals rounding to zero have no sign", -0.001, 0.01, 0, "0.00"},
      {"two decimals", 1.5, 0.01, 0, "1.50"},
      {"negated display shows a positive number", -3.25, 0.01, IParam::kFlagNegateDisplay, "3.25"},
      {"negated display of zero", 0.0, 0.01, IParam::kFlagNegateDisplay, "0.00"},
      {"signed display of a positive value", 1.5, 0.01, IParam::kFlagSignDisplay, "+1.50"},
      {"signed display of zero has no sign", 0.0, 0.01, IParam::kFlagSignDisplay, "0.00"},
      {"signed display of a negative value", -1.5, 0.01, IParam::kFlagSignDisplay, "-1.50"},
      {"signed and negated", -1.5, 0.01, IParam::kFlagSignDisplay | IParam::kFlagNegateDisplay,
       "+1.50"},
      {"plain values are shown unclamped", 250, 0.1, 0, "250.0"},
  };
  for (const Case& c : cases) {
    IParam param;
    ASSERT_TRUE(param.InitDouble("p", 0, -100, 100, c.step, "", c.flags));
    EXPECT_EQ(Display(param, c.value), c.expected) << c.what;
  }
}

TEST(IParam, DisplayTextIgnoresACommaDecimalLocale) {
  // The guard must be alive during both conversions. Under a comma locale, the C library would
  // write "12,50" and stop reading "12.25" at the point.
  stompforge_test::ScopedCommaLocale locale;
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 0, -100, 100, 0.01));
  EXPECT_EQ(Display(param, 12.5), "12.50");
  EXPECT_EQ(param.StringToValue("12.25"), 12.25);
}

TEST(IParam, DisplayOfNormalizedValuesAndDisplayFunctions) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("p", 0, 0, 10, 1, "", IParam::kFlagStepped));
  // 0.44 of 0..10 is 4.4, which shows as 4.
  EXPECT_EQ(Display(param, 0.44, true), "4");
  EXPECT_EQ(Display(param, 7.0, true), "10");  // normalized input is clamped
  IParam custom;
  // A display function replaces the built-in number text and writes the whole text itself.
  ASSERT_TRUE(custom.InitDouble("p", 0, 0, 10, 1, "", 0, "", IParam::ShapeLinear(),
                                IParam::kUnitCustom, [](double value, UtilString& text) {
                                  text.SetFormatted(32, "<%d>", static_cast<int>(value));
                                }));
  EXPECT_EQ(Display(custom, 3), "<3>");
}

TEST(IParam, DisplayTextsAndLabels) {
  IParam toggle;
  ASSERT_TRUE(toggle.InitBool("Bypass", false, "state", 0, "", "off", "on"));
  EXPECT_EQ(Display(toggle, 1.0), "on");
  EXPECT_STREQ(toggle.GetLabel(), "");  // the value has a display text
  double value = -1;
  EXPECT_TRUE(toggle.MapDisplayText("off", &value));
  EXPECT_EQ(value, 0.0);
  // Texts are matched with case, and a miss returns false.
  EXPECT_FALSE(toggle.MapDisplayText("OFF", &value));
  EXPECT_STREQ(toggle.GetDisplayTextAtIdx(1, &value), "on");
  EXPECT_EQ(value, 1.0);
  // There are only two texts, so index 2 gives an empty string rather than a null pointer.
  EXPECT_STREQ(toggle.GetDisplayTextAtIdx(2), "");
  UtilString numeric;
  // The last argument switches display texts off, so the bare number appears in place of "on".
  toggle.GetDisplay(1.0, false, numeric, false);
  EXPECT_STREQ(numeric.Get(), "1");

  IParam level;
  ASSERT_TRUE(level.InitGain("Level", 0, -12, 12, 0.5));
  EXPECT_STREQ(level.GetLabel(), "dB");
}

// The initialisers take different arguments, so each row wraps its call in a function and lists
// the expected result. Two ranges are not the numbers passed in: an enum of 4 values runs 0..3,
// and pitches 48 to 72 are stored as 0..24, counted from the lowest note.
TEST(IParam, EachInitialiserSetsItsTypeUnitLabelShapeAndStep) {
  struct Case {
    const char* what;
    std::function<bool(IParam&)> init;
    IParam::EParamType type;
    IParam::EParamUnit unit;
    const char* label;
    int shapeID;
    bool isStepped;
    double min, max, step;
  };
  const Case cases[] = {
      {"bool", [](IParam& p) { return p.InitBool("b", true, "lbl"); }, IParam::kTypeBool,
       IParam::kUnitCustom, "lbl", 0, true, 0, 1, 1},
      {"int", [](IParam& p) { return p.InitInt("i", 3, -5, 5, "st"); }, IParam::kTypeInt,
       IParam::kUnitCustom, "st", 0, true, -5, 5, 1},
      {"enum", [](IParam& p) { return p.InitEnum("e", 1, 4); }, IParam::kTypeEnum,
       IParam::kUnitCustom, "", 0, true, 0, 3, 1},
      {"double", [](IParam& p) { return p.InitDouble("d", 0.5, 0, 2, 0.25, "x"); },
       IParam::kTypeDouble, IParam::kUnitCustom, "x", 0, false, 0, 2, 0.25},
      {"frequency", [](IParam& p) { return p.InitFrequency("f", 1000, 20, 20000, 1); },
       IParam::kTypeDouble, IParam::kUnitFrequency, "Hz", 2, false, 20, 20000, 1},
      {"seconds", [](IParam& p) { return p.InitSeconds("s", 1, 0, 10, 0.1); }, IParam::kTypeDouble,
       IParam::kUnitSeconds, "Seconds", 0, false, 0, 10, 0.1},
      {"milliseconds", [](IParam& p) { return p.InitMilliseconds("ms", 10, 0, 500); },
       IParam::kTypeDouble, IParam::kUnitMilliseconds, "ms", 0, false, 0, 500, 1},
      {"gain", [](IParam& p) { return p.InitGain("g", 0, -12, 12, 0.5); }, IParam::kTypeDouble,
       IParam::kUnitDB, "dB", 0, false, -12, 12, 0.5},
      {"percentage", [](IParam& p) { return p.InitPercentage("p", 50, 0, 100); },
       IParam::kTypeDouble, IParam::kUnitPercentage, "%", 0, false, 0, 100, 1},
      {"degrees", [](IParam& p) { return p.InitAngleDegrees("a", 0, -180, 180); },
       IParam::kTypeDouble, IParam::kUnitDegrees, "degrees", 0, false, -180, 180, 1},
      {"pitch", [](IParam& p) { return p.InitPitch("n", 0, 48, 72); }, IParam::kTypeEnum,
       IParam::kUnitCustom, "", 0, true, 0, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IParam param;
    ASSERT_TRUE(c.init(param));
    EXPECT_EQ(param.Type(), c.type);
    EXPECT_EQ(param.Unit(), c.unit);
    EXPECT_EQ(param.GetShapeID(), c.shapeID);
    EXPECT_EQ(param.IsStepped(), c.isStepped);
    EXPECT_EQ(param.GetMin(), c.min);
    EXPECT_EQ(param.GetMax(), c.max);
    EXPECT_EQ(param.GetStep(), c.step);
    // The label shows unless the current value has a display text.
    if (!*param.GetDisplayText(param.Int())) {
      EXPECT_STREQ(param.GetLabel(), c.label);
    }
  }
}

// InitDouble gives the double type only to a parameter that has none yet; one that is already a
// bool keeps its type.
TEST(IParam, TypesSurviveLaterInitDouble) {
  IParam param;
  ASSERT_TRUE(param.InitBool("b", true));
  ASSERT_TRUE(param.InitDouble("d", 0.5, 0, 1, 0.1));
  EXPECT_EQ(param.Type(), IParam::kTypeBool);
}

// The number of values and the number of texts are independent when texts come as arguments: 4
// values with 2 texts leave value 3 shown as its number. With a list, the list's length sets the
// number of values.
TEST(IParam, EnumsTakeTheirTextsFromArgumentsOrAList) {
  IParam fromArgs;
  ASSERT_TRUE(
      fromArgs.InitEnum("Mode", 1, 4, "", 0, "", "clean", "crunch"));  // fewer texts than values
  EXPECT_EQ(fromArgs.Type(), IParam::kTypeEnum);
  EXPECT_EQ(fromArgs.GetMax(), 3.0);
  EXPECT_EQ(fromArgs.NDisplayTexts(), 2);
  EXPECT_EQ(Display(fromArgs, 1), "crunch");
  EXPECT_EQ(Display(fromArgs, 3), "3");

  IParam withoutTexts;
  ASSERT_TRUE(withoutTexts.InitEnum("Mode", 0, 3));
  EXPECT_EQ(withoutTexts.NDisplayTexts(), 0);

  IParam fromList;
  ASSERT_TRUE(fromList.InitEnum("Mode", 2, {"a", "b", "c"}));
  EXPECT_EQ(fromList.GetMax(), 2.0);
  EXPECT_EQ(fromList.Int(), 2);
  EXPECT_STREQ(fromList.GetDisplayText(2), "c");
}

TEST(IParam, StringToValue) {
  IParam mode;
  ASSERT_TRUE(mode.InitEnum("Mode", 0, {"a", "b", "c"}));
  EXPECT_EQ(mode.StringToValue("c"), 2.0);
  // "1" is not one of the texts, so it falls back to 0 even though 1 is a valid index.
  EXPECT_EQ(mode.StringToValue("1"), 0.0);  // enums only read their texts

  IParam gain;
  ASSERT_TRUE(gain.InitDouble("g", 0, -10, 10, 0.5, "", IParam::kFlagStepped));
  // Leading spaces and trailing units are skipped, then the number is rounded to the step and
  // clamped: -2.2 is -4.4 steps, so -4 steps, or -2. Text without a number reads as 0, and numbers
  // too large for a double end at the nearer limit.
  const std::pair<const char*, double> cases[] = {
      {"3.3", 3.5},  {"  -2.2dB", -2.0}, {"+4", 4.0},     {"1e1", 10.0},     {"99", 10.0},
      {"junk", 0.0}, {"", 0.0},          {"1e999", 10.0}, {"-1e999", -10.0}, {"1e-999", 0.0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(gain.StringToValue(text), expected) << text;

  IParam negated;
  ASSERT_TRUE(negated.InitDouble("n", 0, -10, 10, 0.1, "", IParam::kFlagNegateDisplay));
  // The negated display shows -3 as "3", so reading "3" has to flip the sign to return to the same
  // value.
  EXPECT_EQ(negated.StringToValue("3"), -3.0);
}

// The text index counts from the lowest note, so index 0 is note 59 here. The octave is note / 12
// - 2: note 60 gives 5 - 2, or "C 3". A sharp takes the place of the space in the name.
TEST(IParam, PitchNames) {
  IParam defaultOctaves;
  ASSERT_TRUE(defaultOctaves.InitPitch("Note", 0, 59, 62));
  EXPECT_STREQ(defaultOctaves.GetDisplayText(0), "B 2");
  EXPECT_STREQ(defaultOctaves.GetDisplayText(1), "C 3");
  EXPECT_STREQ(defaultOctaves.GetDisplayText(2), "C#3");
  EXPECT_EQ(defaultOctaves.GetMax(), 3.0);

  IParam middleC4;
  // The last argument raises the octave numbers by one, so note 60 reads "C 4" and note 0 reads "C
  // -1". The default of 1 is an index as well, not a note number.
  ASSERT_TRUE(middleC4.InitPitch("Note", 1, 0, 60, 0, "", true));
  EXPECT_STREQ(middleC4.GetDisplayText(60), "C 4");
  EXPECT_STREQ(middleC4.GetDisplayText(0), "C -1");
  EXPECT_EQ(middleC4.Value(), 1.0);

  IParam lowest;
  ASSERT_TRUE(lowest.InitPitch("Note", 0, 0, 0));
  EXPECT_STREQ(lowest.GetDisplayText(0), "C -2");
}

TEST(IParam, InitFromAnotherParameterCopiesItWithARenamedName) {
  IParam source;
  ASSERT_TRUE(source.InitEnum("Left Mode", 1, {"x", "y"}, 0, "Left"));
  IParam copy;
  // The arguments are the source, the text to find in its name, the replacement and an optional
  // group. Type and display texts come along with the copy.
  ASSERT_TRUE(copy.Init(source, "Left", "Right", "Right"));
  EXPECT_STREQ(copy.GetName(), "Right Mode");
  EXPECT_STREQ(copy.GetGroup(), "Right");
  EXPECT_EQ(copy.Type(), IParam::kTypeEnum);
  EXPECT_EQ(copy.NDisplayTexts(), 2);
  EXPECT_STREQ(copy.GetDisplayText(1), "y");

  IParam sameGroup;
  // Without a match the name stays as it is, and without a group argument the source's group is
  // kept.
  ASSERT_TRUE(sameGroup.Init(source, "nothing", "x"));
  EXPECT_STREQ(sameGroup.GetName(), "Left Mode");
  EXPECT_STREQ(sameGroup.GetGroup(), "Left");
}

TEST(IParam, LongTextsAreCutAtWholeCharacters) {
  IParam param;
  // 30 ASCII bytes, then a two-byte character that would straddle the 31-byte limit.
  const std::string name = std::string(30, 'a') + "\xC3\xA9" + "tail";
  ASSERT_TRUE(param.InitDouble(name.c_str(), 0, 0, 1, 0.1, std::string(40, 'l').c_str()));
  // The two-byte character would end at byte 32, so it is dropped whole and the text stops at 30
  // bytes; half a character would be invalid UTF-8.
  EXPECT_EQ(std::string(param.GetName()), std::string(30, 'a'));
  EXPECT_EQ(std::string(param.GetLabel()), std::string(31, 'l'));
}

// The name holds a quote, a backslash and a control character, which must be escaped for the
// parser to accept the text and return the same name.
TEST(IParam, JSONDescriptionParsesBackWithEscapedNames) {
  IParam param;
  ASSERT_TRUE(param.InitDouble("Say \"hi\"\\ \x01", 50, 0, 100, 0.01));
  UtilString text("");
  param.GetJSON(text, 3);
  const auto json = nlohmann::json::parse(text.Get());
  EXPECT_EQ(json["id"], 3);
  EXPECT_EQ(json["name"], "Say \"hi\"\\ \x01");
  EXPECT_EQ(json["type"], "float");
  EXPECT_EQ(json["min"], 0.0);
  EXPECT_EQ(json["max"], 100.0);
  EXPECT_EQ(json["default"], 50.0);
  EXPECT_EQ(json["display_type"], 0);
  EXPECT_EQ(json["rate"], "control");
  // The raw text is searched, not the parsed value: the description has to stay on one line.
  EXPECT_EQ(std::string(text.Get()).find('\n'), std::string::npos);
}

TEST(IParam, JSONDescriptionOfAnUntypedParameterHasNoType) {
  IParam param;
  UtilString text;
  param.GetJSON(text, 0);
  const auto json = nlohmann::json::parse(text.Get());
  // The key is left out altogether, so a reader must test for it before using it.
  EXPECT_FALSE(json.contains("type"));
  EXPECT_EQ(json["name"], "");
}

// GetJSON appends to the text it is given, which lets the caller add the brackets and the comma of
// an array. The bytes FF FE are not valid UTF-8 and nlohmann's parser throws on such input, so the
// name has to be repaired before it is written.
TEST(IParam, JSONDescriptionsAppendAndSurviveBrokenUTF8) {
  IParam broken;
  ASSERT_TRUE(broken.InitBool("\xFF\xFE", false));
  UtilString text("[");
  broken.GetJSON(text, 0);
  text.Append(",");
  IParam exponential;
  ASSERT_TRUE(exponential.InitFrequency("Freq", 1000, 20, 20000, 1));
  exponential.GetJSON(text, 1);
  text.Append("]");
  const auto json = nlohmann::json::parse(text.Get());
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["type"], "bool");
  // A frequency parameter has the exponential shape, whose display type is 1.
  EXPECT_EQ(json[1]["display_type"], 1);
}

}  // namespace
