/*
 * Compares the activation functions with reference formulas computed in double, and checks the
 * configuration parser, the lookup table and the global switches around them. Most tests get an
 * object from Activation::get_activation and let apply overwrite a buffer, so they keep a copy of
 * the arguments to compare with. Grid supplies the shared arguments, special values included. The
 * switches change what a name yields for the whole process, so the test that turns them on also
 * turns them off again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "neural/activations.h"

namespace neural::activations {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The special values come first, then a sweep from about -12 to 12. The step is added up in float,
// so later points are only near multiples of 0.01, which is harmless because the expected values
// are computed from the stored points.
std::vector<float> Grid() {
  std::vector<float> grid = {0.0f,    -0.0f, kInf,  -kInf, kNaN,  1e-30f,
                             -1e-30f, 3.0f,  -3.0f, 1e30f, -1e30f};
  for (float x = -12.0f; x <= 12.0f; x += 0.01f) grid.push_back(x);
  return grid;
}

// This needs no case for infinity: exp(-x) becomes 0 or infinity there, and the result is 1 or 0.
double Sigmoid(double x) {
  return 1.0 / (1.0 + std::exp(-x));
}

// Exact forms, in double, with their limits at infinity.
struct Expected {
  const char* name;
  std::function<double(double)> f;
  // Zero asks for an exact match. Other values are multiplied by the size of the expected result
  // once that exceeds 1.
  double tolerance;
};

// NaN follows the formulas' comparisons: it propagates, except through Hardtanh (-1) and ReLU (0).
TEST(Activations, EveryKindMatchesItsFormulaOverTheGridIncludingInfinitiesAndNaN) {
  // The argument order in Hardtanh matters: std::max(-1.0, x) returns its first argument when x is
  // NaN, while std::max(x, -1.0) would return the NaN. SiLU and Softsign treat infinity apart
  // because the plain formulas would give NaN, as minus infinity times 0 or infinity over
  // infinity. Hardswish returns 0 below -3 before multiplying, or minus infinity would come out as
  // plus infinity.
  const Expected table[] = {
      {"Tanh", [](double x) { return std::tanh(x); }, 1e-6},
      {"Hardtanh", [](double x) { return std::min(1.0, std::max(-1.0, x)); }, 0},
      {"ReLU", [](double x) { return x > 0 ? x : 0.0; }, 0},
      {"LeakyReLU", [](double x) { return x > 0 ? x : 0.01 * x; }, 1e-7},
      {"PReLU", [](double x) { return x > 0 ? x : 0.01 * x; }, 1e-7},
      {"Sigmoid", Sigmoid, 1e-6},
      {"SiLU", [](double x) { return std::isinf(x) ? (x > 0 ? x : 0.0) : x * Sigmoid(x); }, 1e-6},
      {"Hardswish", [](double x) { return x + 3 < 0 ? 0.0 : x * std::min(6.0, x + 3) / 6.0; },
       1e-6},
      {"LeakyHardtanh",
       [](double x) { return x < -1 ? (x + 1) * 0.01 - 1 : (x > 1 ? (x - 1) * 0.01 + 1 : x); },
       1e-6},
      {"Softsign",
       [](double x) { return std::isinf(x) ? std::copysign(1.0, x) : x / (1 + std::fabs(x)); },
       1e-6},
  };
  const auto grid = Grid();
  for (const auto& e : table) {
    auto values = grid;
    Activation::get_activation(e.name)->apply(values.data(), static_cast<long>(values.size()));
    for (size_t i = 0; i < grid.size(); i++) {
      const double want = e.f(grid[i]);
      // NaN and infinity get their own branches because NaN equals nothing, itself included, and
      // the difference of two equal infinities is NaN, which fits no tolerance.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(values[i])) << e.name << " of " << grid[i];
      } else if (std::isinf(want)) {
        EXPECT_EQ(values[i], want) << e.name << " of " << grid[i];
      } else {
        // Float spacing grows with the value, so a fixed tolerance would be too strict for large
        // results. For Hardswish at 1e30 the allowed error becomes 1e24, and below 1 it stays at
        // 1e-6.
        const double scale = std::max(1.0, std::fabs(want));
        EXPECT_NEAR(values[i], want, e.tolerance * scale) << e.name << " of " << grid[i];
      }
    }
  }
}

// The grid's tolerance is absolute; tanh of a small argument must also keep the argument's own
// relative precision (a signal 60 dB down is still a signal).
TEST(Activations, TanhOfSmallArgumentsKeepsTheirRelativePrecision) {
  std::vector<float> values;
  // Multiplying by 1.01 spreads the arguments evenly over the magnitudes from 1e-30 to 1, where a
  // fixed step would leave out nearly all the small ones.
  for (float x = 1e-30f; x < 1.0f; x *= 1.01f) {
    values.push_back(x);
    values.push_back(-x);
  }
  const auto arguments = values;
  Activation::get_activation("Tanh")->apply(values.data(), static_cast<long>(values.size()));
  for (size_t i = 0; i < values.size(); i++) {
    const double want = std::tanh(static_cast<double>(arguments[i]));
    // The quotient measures relative error. With an absolute tolerance of 1e-6, a result of 0 for
    // the argument 1e-9 would pass, but here it gives 0 instead of 1 and fails. The division is
    // defined because no argument is zero.
    EXPECT_NEAR(values[i] / want, 1.0, 3e-7) << "tanh of " << arguments[i];
  }
}

// Whole packets and the last partial one are computed alike, so cutting a signal into other
// blocks cannot change a result.
TEST(Activations, AnElementsResultDoesNotDependOnWhereItSits) {
  const auto grid = Grid();
  for (const char* name : {"Tanh", "Sigmoid", "SiLU"}) {
    auto whole = grid;
    Activation::get_activation(name)->apply(whole.data(), static_cast<long>(whole.size()));
    // Each length cuts the grid into consecutive pieces, so one element lands at different
    // positions: element 20 is the fifth of a piece of 8 and the fourth of a piece of 17. A
    // remainder shorter than the length is left out.
    for (const size_t length : {1ul, 3ul, 8ul, 17ul, 31ul}) {
      for (size_t start = 0; start + length <= grid.size(); start += length) {
        std::vector<float> piece(grid.begin() + static_cast<long>(start),
                                 grid.begin() + static_cast<long>(start + length));
        Activation::get_activation(name)->apply(piece.data(), static_cast<long>(length));
        for (size_t i = 0; i < length; i++) {
          const float want = whole[start + i];
          if (std::isnan(want))
            ASSERT_TRUE(std::isnan(piece[i])) << name;
          else
            ASSERT_EQ(piece[i], want)
                << name << " of " << grid[start + i] << " in pieces of " << length;
        }
      }
    }
  }
}

TEST(Activations, FastTanhIsOddBoundedAndFiniteEverywhere) {
  const auto grid = Grid();
  for (const float x : grid) {
    // NaN would fail the finite and equality checks below, so it is tested by itself after the
    // loop.
    if (std::isnan(x)) continue;
    const float y = fast_tanh(x);
    EXPECT_TRUE(std::isfinite(y)) << x;
    EXPECT_EQ(fast_tanh(-x), -y) << x;
    // The approximation may pass 1 slightly, so the bound is 1.01. Closeness to the real tanh is
    // only required for arguments between -4 and 4.
    EXPECT_LE(std::fabs(y), 1.01f) << x;
    if (std::fabs(x) < 4) {
      EXPECT_NEAR(y, std::tanh(x), 0.01) << x;
    }
  }
  EXPECT_EQ(fast_tanh(0.0f), 0.0f);
  EXPECT_TRUE(std::isnan(fast_tanh(kNaN)));
  std::vector<float> values = grid;
  Activation::get_activation("Fasttanh")->apply(values.data(), static_cast<long>(values.size()));
  for (size_t i = 0; i < grid.size(); i++) {
    if (std::isnan(grid[i]))
      EXPECT_TRUE(std::isnan(values[i]));
    else
      EXPECT_EQ(values[i], fast_tanh(grid[i])) << grid[i];
  }
}

TEST(Activations, ConfigurationsParseNamesObjectsAndDefaults) {
  EXPECT_EQ(ActivationConfig::from_json("LeakyHardTanh").type, ActivationType::LeakyHardtanh);
  EXPECT_EQ(ActivationConfig::from_json("LeakyHardtanh").type, ActivationType::LeakyHardtanh);
  const auto leaky = ActivationConfig::from_json({{"type", "LeakyReLU"}});
  EXPECT_EQ(leaky.negative_slope, 0.01f);
  // When both keys are present, the single slope wins and the list is dropped.
  const auto prelu = ActivationConfig::from_json(
      {{"type", "PReLU"}, {"negative_slope", 0.2}, {"negative_slopes", {0.1, 0.3}}});
  EXPECT_EQ(prelu.negative_slope, 0.2f);
  EXPECT_FALSE(prelu.negative_slopes.has_value());
  // A key that is left out keeps its default, here -1 for min_val, and an integer is accepted
  // where a float is stored.
  const auto hard = ActivationConfig::from_json({{"type", "LeakyHardtanh"}, {"max_val", 2}});
  EXPECT_EQ(hard.min_val, -1.0f);
  EXPECT_EQ(hard.max_val, 2.0f);

  struct Bad {
    nlohmann::json value;
    const char* message;
  } bad[] = {
      {"leakyrelu", "Unknown activation type: leakyrelu"},
      {{{"type", "Swish"}}, "Unknown activation type: Swish"},
      {3, "Invalid activation config: expected string or object"},
      {{{"type", "PReLU"}, {"negative_slopes", nlohmann::json::array()}},
       "PReLU \"negative_slopes\" must not be empty."},
      // Beyond float's range a parameter would read as infinity.
      {{{"type", "PReLU"}, {"negative_slope", 1e39}},
       "PReLU \"negative_slope\" is beyond the float range."},
      {{{"type", "PReLU"}, {"negative_slopes", {0.1, -1e39}}},
       "PReLU \"negative_slopes\" is beyond the float range."},
      {{{"type", "LeakyReLU"}, {"negative_slope", -3.5e38}},
       "LeakyReLU \"negative_slope\" is beyond the float range."},
      {{{"type", "LeakyHardtanh"}, {"max_slope", 1e300}},
       "LeakyHardtanh \"max_slope\" is beyond the float range."},
  };
  // FAIL catches a value that is accepted without an exception. The message is compared in full,
  // so a change of wording in the parser has to be made in this table too.
  for (const auto& b : bad) {
    try {
      ActivationConfig::from_json(b.value);
      FAIL() << b.value;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST(Activations, PReLUSlopesFollowChannelsInFlatAndMatrixForm) {
  // In a flat buffer the slopes repeat by index, so with two slopes elements 0, 2 and 4 use 0.1
  // and elements 1 and 3 use 0.3.
  ActivationPReLU perChannel(std::vector<float>{0.1f, 0.3f});
  std::vector<float> flat(5, -1.0f);
  perChannel.apply(flat.data(), 5);
  EXPECT_EQ(flat, (std::vector<float>{-0.1f, -0.3f, -0.1f, -0.3f, -0.1f}));

  // A single slope applies to every row, whatever their number: -2 times the default 0.01 gives
  // -0.02 in all 16.
  auto single = Activation::get_activation(ActivationConfig::from_json("PReLU"));
  Eigen::MatrixXf m = Eigen::MatrixXf::Constant(16, 3, -2.0f);
  single->apply(m);
  EXPECT_TRUE(m.isApprox(Eigen::MatrixXf::Constant(16, 3, -0.02f)));

  Eigen::MatrixXf two = Eigen::MatrixXf::Constant(2, 4, -1.0f);
  perChannel.apply(two);
  // In a matrix the row is the channel. Column 3 is checked to show that the slope does not change
  // from one column to the next.
  EXPECT_FLOAT_EQ(two(0, 3), -0.1f);
  EXPECT_FLOAT_EQ(two(1, 3), -0.3f);
}

TEST(Activations, BlocksOfMatricesOnlyTouchTheirOwnElements) {
  Eigen::MatrixXf m = Eigen::MatrixXf::Constant(4, 3, -1.0f);
  // The block covers rows 1 and 2 of columns 1 and 2. Its columns are not adjacent in memory, as
  // the matrix has four rows, so apply has to step over the elements between them. The checks look
  // at one element above the block, one inside and one below.
  Activation::get_activation("ReLU")->apply(m.block(1, 1, 2, 2));
  EXPECT_EQ(m(0, 1), -1.0f);
  EXPECT_EQ(m(1, 1), 0.0f);
  EXPECT_EQ(m(3, 2), -1.0f);
  Activation::get_activation("ReLU")->apply(m.middleCols(0, 1));
  EXPECT_EQ(m(3, 0), 0.0f);
}

TEST(Activations, LookupTableInterpolatesClampsAndSendsNaNToAnEnd) {
  // Five entries over a width of 8 lie 2 apart, at -4, -2, 0, 2 and 4. The argument 0.5 is at
  // position (0.5 + 4) / 2 = 2.25, so the result is 0 + 0.25 * 4 = 1, not the exact square 0.25.
  // Arguments outside the range take the end entry, so 100 gives 16.
  FastLUTActivation table(-4.0f, 4.0f, 5,
                          [](float x) { return x * x; });  // entries 16, 4, 0, 4, 16
  EXPECT_EQ(table.lookup(4.0f), 16.0f);
  EXPECT_EQ(table.lookup(100.0f), 16.0f);
  EXPECT_EQ(table.lookup(kInf), 16.0f);
  EXPECT_EQ(table.lookup(-4.0f), 16.0f);
  EXPECT_EQ(table.lookup(-kInf), 16.0f);
  EXPECT_FLOAT_EQ(table.lookup(0.5f), 1.0f);  // a quarter of the way from entry 2 to entry 3
  EXPECT_FLOAT_EQ(table.lookup(1.0f), 2.0f);  // their midpoint
  // Both end entries are 16, so this holds whichever end NaN is sent to.
  EXPECT_EQ(table.lookup(kNaN), 16.0f);
  // Interpolation needs two entries to work between, and the range must not be empty, as the next
  // check shows.
  for (unsigned long size : {0ul, 1ul})
    EXPECT_THROW(FastLUTActivation(-1.0f, 1.0f, size, [](float x) { return x; }),
                 std::runtime_error);
  EXPECT_THROW(FastLUTActivation(1.0f, 1.0f, 8, [](float x) { return x; }), std::runtime_error);
  EXPECT_THROW(Activation::enable_lut("Tanh", -1.0f, 1.0f, 1), std::runtime_error);
}

TEST(Activations, SwitchesChangeWhatLaterLookupsGetButNotHeldObjects) {
  // This object is taken before any switch is used, to show later that it keeps computing the
  // precise tanh and that switching back returns this same object.
  const auto before = Activation::get_activation(ActivationConfig::simple(ActivationType::Tanh));
  Activation::enable_fast_tanh();
  // Enabling twice must not replace the saved original with the fast version, because one disable
  // has to bring the original back.
  Activation::enable_fast_tanh();
  EXPECT_TRUE(Activation::using_fast_tanh.load());
  EXPECT_EQ(Activation::get_activation("Tanh"), Activation::get_activation("Fasttanh"));
  float x = 2.0f;
  before->apply(&x, 1);
  EXPECT_NEAR(x, std::tanh(2.0f), 1e-6);
  Activation::disable_fast_tanh();
  EXPECT_FALSE(Activation::using_fast_tanh.load());
  EXPECT_EQ(Activation::get_activation("Tanh"), before);

  Activation::enable_lut("Sigmoid", -8.0f, 8.0f, 1024);
  const auto table = Activation::get_activation("Sigmoid");
  EXPECT_NE(dynamic_cast<FastLUTActivation*>(table.get()), nullptr);
  Activation::disable_lut("Sigmoid");
  EXPECT_EQ(dynamic_cast<FastLUTActivation*>(Activation::get_activation("Sigmoid").get()), nullptr);
  float y = 0.25f;
  table->apply(&y, 1);  // still usable by whoever holds it
  // The table has 1024 entries over a width of 16, about 0.016 apart, so interpolation stays well
  // within 1e-3.
  EXPECT_NEAR(y, 1.0 / (1.0 + std::exp(-0.25)), 1e-3);

  try {
    Activation::enable_lut("ReLU", -1.0f, 1.0f, 16);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
  }
  EXPECT_THROW(Activation::disable_lut("ReLU"), std::runtime_error);
}

}  // namespace
}  // namespace neural::activations
