// The script calls that reach the page: exact texts, whatever the locale.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/PageScripts.h"
#include "tests/framework/FakeWebViewImpl.h"
#include "tests/framework/ScopedNumericLocale.h"
#include "tests/framework/TestPlugin.h"

namespace {

using stompforge_test::ScopedCommaLocale;
using stompforge_test::ScopedFakeWebViews;
using stompforge_test::TestPlugin;

class PageScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin.GetParam(1)->InitDouble("Level", 0.0, 0.0, 10.0, 0.01);
    // The view is opened but no page load is started; the fake records scripts sent in this state
    // instead of dropping them.
    plugin.OpenWebView(nullptr, 0, 0, 100, 100);
    page = fakes.last();
  }

  ScopedFakeWebViews fakes;
  TestPlugin plugin;
  stompforge_test::FakeWebViewImpl* page = nullptr;
};

TEST_F(PageScripts, sendersEvaluateTheExactTextsUnderACommaDecimalLocale) {
  ScopedCommaLocale comma;
  // Without a comma locale the texts would have decimal points anyway, and the test would prove
  // nothing.
  ASSERT_TRUE(comma.isActive);
  const char abc[] = "abc";
  // 0.5 is already normalised and 5.0 is a real value in a 0 to 10 range, so both calls must write
  // 0.500000.
  plugin.SendParameterValueFromDelegate(1, 0.5, true);
  plugin.SendParameterValueFromDelegate(1, 5.0, false);
  plugin.SendParameterValueFromDelegate(9, 5.0, false);  // no such parameter: nothing sent
  plugin.SendControlValueFromDelegate(4, 0.25);
  plugin.SendControlValueFromDelegate(4, -1.0 / 3.0);
  // SAMFD carries the base64 length plus one, 4 + 1 = 5 for abc, or 0 without data, whereas SCMFD
  // carries the byte count, 2 for ab.
  plugin.SendArbitraryMsgFromDelegate(7, 3, abc);
  plugin.SendArbitraryMsgFromDelegate(7, 0, abc);
  plugin.SendControlMsgFromDelegate(4, 9, 0, abc);
  plugin.SendControlMsgFromDelegate(4, 9, 2, abc);
  plugin.SendMidiMsgFromDelegate(plugin::IMidiMsg(0, 144, 60, 100));
  const std::vector<std::string> expected = {
      "SPVFD(1, 0.500000)",  "SPVFD(1, 0.500000)",     "SCVFD(4, 0.250000)",
      "SCVFD(4, -0.333333)", "SAMFD(7, 5, 'YWJj')",    "SAMFD(7, 0, '')",
      "SCMFD(4, 9, 0, '')",  "SCMFD(4, 9, 2, 'YWI=')", "SMMFD(144, 60, 100)",
  };
  EXPECT_EQ(page->scripts, expected);
}

TEST_F(PageScripts, longDataIsSentWholeNeverCutIntoBrokenScript) {
  // 20000 bytes make 6667 groups of three, the last one padded, so 6667 * 4 = 26668 base64
  // characters and a stated length of 26669.
  const std::string data(20000, 'x');  // base64 far beyond 8192 characters
  plugin.SendArbitraryMsgFromDelegate(3, static_cast<int>(data.size()), data.data());
  ASSERT_EQ(page->scripts.size(), 1u);
  const std::string base64 = plugin::EncodeBase64(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(page->scripts[0],
            "SAMFD(3, " + std::to_string(base64.size() + 1) + ", '" + base64 + "')");
}

TEST(PageScriptTexts, numbersADecimalCannotWriteUseJavaScriptNames) {
  EXPECT_EQ(plugin::MakeControlValueScript(1, std::numeric_limits<double>::quiet_NaN()),
            "SCVFD(1, NaN)");
  EXPECT_EQ(plugin::MakeControlValueScript(1, -INFINITY), "SCVFD(1, -Infinity)");
  // Six decimals are written whatever the size, so a tiny value becomes zero and doesn't take an
  // exponent.
  EXPECT_EQ(plugin::MakeParameterValueScript(0, 1e-9), "SPVFD(0, 0.000000)");
}

TEST_F(PageScripts, jsonGoesToThePageAsAnArbitraryMessageWithTagMinusOne) {
  plugin.SendJSONFromDelegate(nlohmann::json{{"id", "x"}, {"v", "\xC3\xA4"}});
  // Compact JSON with ä as its two UTF-8 bytes, not as an escape: 19 bytes, 28 base64 characters,
  // stated length 29.
  const std::string text = R"({"id":"x","v":"ä"})";
  const std::string base64 = plugin::EncodeBase64(text.data(), static_cast<int>(text.size()));
  ASSERT_EQ(page->scripts.size(), 1u);
  EXPECT_EQ(page->scripts[0],
            "SAMFD(-1, " + std::to_string(base64.size() + 1) + ", '" + base64 + "')");
}

}  // namespace
