// The harness's strict reading of the scripts the engine evaluates: later bridge, engine and
// page tests trust it to fail on any script the page would not understand.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/WebHarness.h"

namespace {

using webtest::PageScript;

TEST(WebHarness, readsEachPageFunctionTheEngineCalls) {
  const PageScript resolve =
      webtest::ParseScript(R"(window.__StompforgeResolve(7,{"a":[1,"x"]});)");
  EXPECT_EQ(resolve.kind, PageScript::kResolve);
  EXPECT_EQ(resolve.resultId, 7);
  EXPECT_EQ(resolve.value, nlohmann::json({{"a", {1, "x"}}}));
  const PageScript state =
      webtest::ParseScript(R"(window.__StompforgeStateChanged({"__patch":true});)");
  EXPECT_EQ(state.kind, PageScript::kState);
  EXPECT_EQ(state.value, nlohmann::json({{"__patch", true}}));
  EXPECT_EQ(webtest::ParseScript("window.__StompforgeOpenAudioSettings?.();").kind,
            PageScript::kOpenAudioSettings);
  const PageScript cpu = webtest::ParseScript("window.__StompforgeCpu?.(125);");
  EXPECT_EQ(cpu.kind, PageScript::kCpu);
  EXPECT_EQ(cpu.readings, std::vector<long>{125});
  const PageScript levels = webtest::ParseScript("window.__StompforgeLevels?.(500000,2000000);");
  EXPECT_EQ(levels.kind, PageScript::kLevels);
  EXPECT_EQ(levels.readings, (std::vector<long>{500000, 2000000}));
}

TEST(WebHarness, failsOnAnyOtherScript) {
  const char* scripts[] = {
      "window.__StompforgeResolve(7,{\"a\":1})",        // no ");"
      "window.__StompforgeResolve(x,{});",              // id not a number
      "window.__StompforgeResolve(7,{\"a\":1} );x();",  // text after the value
      "window.__StompforgeStateChanged({\"a\":1);",     // not JSON
      "window.__StompforgeCpu?.(12.5);",                // not an integer
      "window.__StompforgeCpu?.(1,2);",                 // one reading only
      "window.__StompforgeLevels?.(1);",                // two readings
      "window.__StompforgeLevels?.(1, 2);",             // no blanks
      "window.__StompforgeOpenAudioSettings();",        // the call is optional in the page
      "SPVFD(0, 0.5);",                                 // a framework script
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    EXPECT_NONFATAL_FAILURE(webtest::ParseScript(script), "a script the page does not know");
  }
}

}  // namespace
