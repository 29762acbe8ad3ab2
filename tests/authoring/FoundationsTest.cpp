// What every authoring operation shares: strict request reads, pedal folder names, the names
// authoring refuses and the pedal-id guard.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/PedalFolders.h"
#include "authoring/RequestValues.h"
#include "pedal/PedalRepository.h"

namespace {

using nlohmann::json;

// IntegerOr drops the fraction toward zero (3.9 gives 3, -3.9 gives -3) and clamps at the int32_t
// limits. 4294967301 is 2^32 + 5, so a plain narrowing would wrap it to 5, a believable but wrong
// index.
TEST(AuthoringRequestValues, IntegersSaturateInsteadOfOverflowing) {
  const struct {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"3", 3},           {"3.9", 3},         {"-3.9", -3},        {"1e300", INT32_MAX},
      {"-1e300", INT32_MIN}, {"4294967301", INT32_MAX}, {"-4294967301", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The number is spliced in as JSON text so the parser picks its type: 3 arrives as an integer,
    // 3.9 and 1e300 as doubles.
    const json object = json::parse(std::string(R"({"n":)") + c.value + "}");
    EXPECT_EQ(authoring::IntegerOr(object, "n", 7), c.expected);
  }
  EXPECT_EQ(authoring::IntegerOr(json::object(), "n", 7), 7);
  // The sum stays finite as a double, about 1.5e301, so only the conversion to int32_t can
  // overflow.
  EXPECT_EQ(authoring::RoundToInt32(1e300 / 100.0 * 1500.0 - 750.0), INT32_MAX);
  EXPECT_EQ(authoring::RoundToInt32(-1e300), INT32_MIN);
  // Halves round away from zero, on both sides of it.
  EXPECT_EQ(authoring::RoundToInt32(2.5), 3);
  EXPECT_EQ(authoring::RoundToInt32(-2.5), -3);
  // NaN compares false with both limits, so clamping alone would not catch it.
  EXPECT_EQ(authoring::RoundToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The fallback stands in only for an absent member; one that is present with another type throws.
TEST(AuthoringRequestValues, AMemberOfTheWrongTypeThrowsTheJsonTypeError) {
  const json object = json::parse(
      R"({"text":"t","number":1.5,"flag":true,"object":{},"array":[],"null":null})");
  EXPECT_EQ(authoring::TextOr(object, "text", "x"), "t");
  EXPECT_EQ(authoring::TextOr(object, "absent", "x"), "x");
  EXPECT_EQ(authoring::NumberOr(object, "number", 0.0), 1.5);
  EXPECT_TRUE(authoring::FlagOr(object, "flag", false));
  EXPECT_EQ(authoring::ObjectOr(object, "absent"), json::object());
  EXPECT_EQ(authoring::ArrayOr(object, "absent"), json::array());
  // A null member counts as present, so it throws too.
  for (const char* key : {"number", "flag", "object", "array", "null"})
    EXPECT_THROW(authoring::TextOr(object, key, ""), json::type_error) << key;
  // The flag matters for IntegerOr: the json library's own conversion to int32_t would take true
  // as 1.
  for (const char* key : {"text", "flag", "null"}) {
    EXPECT_THROW(authoring::NumberOr(object, key, 0.0), json::type_error) << key;
    EXPECT_THROW(authoring::IntegerOr(object, key, 0), json::type_error) << key;
  }
  EXPECT_THROW(authoring::FlagOr(object, "number", false), json::type_error);
  EXPECT_THROW(authoring::ObjectOr(object, "array"), json::type_error);
  EXPECT_THROW(authoring::ArrayOr(object, "object"), json::type_error);
  EXPECT_THROW(authoring::TextOr(json::array(), "text", ""), json::type_error);
}

// Each forbidden character becomes one underscore, then trailing dots and spaces go while leading
// spaces stay. A name with nothing left, such as ". . .", becomes Stompforge.
TEST(AuthoringPedalNames, FolderNamesFollowTheFolderNameRule) {
  const struct {
    std::string name;
    std::string folder;
  } cases[] = {
      {"A/B: Fuzz.", "A_B_ Fuzz"},  {". . .", "Stompforge"},    {"", "Stompforge"},
      {"  lead ", "  lead"},        {"a*b?c\"d<e>f|g\\h", "a_b_c_d_e_f_g_h"},
      {"Fuzz..  .", "Fuzz"},
  };
  for (const auto& c : cases) EXPECT_EQ(authoring::PedalFolderName(c.name), c.folder) << c.name;
}

// Reserved prefixes count with their final dash, so .importing alone is usable. The name with a
// NUL byte is built with its length, 5, as it would otherwise end at "Fu" and pass.
TEST(AuthoringPedalNames, NamesThatWouldNeverBeListedAreRefused) {
  const struct {
    std::string name;
    bool usable;
  } cases[] = {
      {"Fuzz", true},
      {"template", false},
      {"TeMpLaTe", false},
      {"template.", false},  // the folder name is what counts
      {"templates", true},
      {".stompforge-creating-x", false},
      {".stompforge-deleting-", false},
      {".importing-abc", false},
      {".importing", true},
      {std::string("Fu\0zz", 5), false},
      {".hidden", true},
  };
  for (const auto& c : cases) EXPECT_EQ(authoring::IsUsablePedalName(c.name), c.usable) << c.name;
}

// The id must match the pedal at that very index: id-a with index 1 is refused although index 0
// has it. No id leaves only the range check, whereas an empty id is still compared and fails.
TEST(AuthoringPedalGuard, AnIndexHoldsOnlyForThePedalTheRequestNamed) {
  std::vector<PedalDefinition> pedals(2);
  pedals[0].id = "id-a";
  pedals[1].id = "id-b";
  const PedalRepository repository(pedals);
  const struct {
    int32_t index;
    std::optional<std::string> id;
    bool selected;
  } cases[] = {
      {0, std::nullopt, true}, {1, std::nullopt, true},  {2, std::nullopt, false},
      {-1, std::nullopt, false}, {0, "id-a", true},      {1, "id-a", false},
      {1, "id-b", true},       {1, "ID-B", false},       {1, "", false},
      {2, "id-b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authoring::IsSelectedPedal(repository, c.index, c.id), c.selected)
        << c.index << " " << c.id.value_or("(none)");
}

}  // namespace
