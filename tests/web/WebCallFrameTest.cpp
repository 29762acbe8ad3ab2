// The frame around page requests: which messages count, how each is answered, the script
// texts, a failing handler and the background queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

#include "authoring/SetupSaveRequest.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/web/WebHarness.h"

namespace {

using nlohmann::json;
using webtest::PageScript;
using webtest::WebHarness;

constexpr const char* kGenericError = "The requested action could not be completed.";

TEST(WebCallFrame, messagesOutsideTheProtocolAreIgnoredAndLeaveThePageUnready) {
  WebHarness web;
  Stompforge& engine = web.Start();
  struct Case {
    const char* name;
    std::string text;
    int tag;
  };
  const Case cases[] = {
      {"another tag", R"({"name":"getState","resultId":1})", 999},
      {"no data", "", 1000},
      {"not JSON", "{", 1000},
      {"comment", R"({"name":"getState","resultId":1} // c)", 1000},
      {"an array", R"(["getState",1])", 1000},
      {"a string", R"("getState")", 1000},
      {"name a number", R"({"name":5,"resultId":1})", 1000},
      {"name null", R"({"name":null,"resultId":1})", 1000},
      {"resultId text", R"({"name":"getState","resultId":"3"})", 1000},
      {"resultId bool", R"({"name":"getState","resultId":true})", 1000},
      {"resultId 2^40", R"({"name":"getState","resultId":1099511627776})", 1000},
      {"resultId -2^40", R"({"name":"getState","resultId":-1099511627776})", 1000},
      {"resultId 1e300", R"({"name":"getState","resultId":1e300})", 1000},
      // The whole text must parse: a NUL does not end it.
      {"NUL and more", std::string(R"({"name":"getState","resultId":1})") + '\0' + "junk", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web.Send(c.text, c.tag);
    EXPECT_TRUE(web.TakeRaw().empty());
    EXPECT_FALSE(engine.pageReady.load());
  }
  // The hook itself: no data pointer, or a size of 0.
  EXPECT_FALSE(engine.OnMessage(1000, -1, 5, nullptr));
  EXPECT_FALSE(engine.OnMessage(1000, -1, 0, "{}"));
  EXPECT_FALSE(engine.pageReady.load());
  EXPECT_TRUE(engine.OnMessage(1000, -1, 2, "{}"));
  EXPECT_TRUE(engine.pageReady.load());
}

// Deep text is refused before it is copied: 150,000 levels once overflowed the stack. The
// page's promise still settles: a request whose id can be read gets an error answer.
TEST(WebCallFrame, aRequestNestedDeeperThanTheBoundIsRefusedWithOneLineAndAnErrorAnswer) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // The request object is the first level.
  const auto nested = [](size_t depth) {
    return std::string(depth - 1, '[') + std::string(depth - 1, ']');
  };
  const auto request = [&](size_t depth, const std::string& id) {
    return R"({"name":"getState",)" + id + R"("params":)" + nested(depth) + "}";
  };
  const std::string line = "Stompforge WebView request ignored: it nests deeper than 64 levels\n";
  const json error = {{"error", "The request nests deeper than 64 levels."}};
  for (const size_t depth : {size_t{65}, size_t{150000}}) {
    SCOPED_TRACE(depth);
    testing::internal::CaptureStderr();
    const PageScript answer = web.Call(request(depth, R"("resultId":9,)"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(answer.kind, PageScript::kResolve);
    EXPECT_EQ(answer.resultId, 9);
    EXPECT_EQ(answer.value, error);
    EXPECT_FALSE(engine.pageReady.load());
  }
  // The id may follow the deep part.
  const std::string late = R"({"name":"getState","params":)" + nested(70) + R"(,"resultId":12})";
  EXPECT_EQ(web.Call(late).resultId, 12);
  // Without an id to answer (one in a nested object is none), with one the protocol refuses,
  // or in text that does not parse: the line alone.
  const std::vector<std::string> unanswered = {
      request(65, ""),
      request(65, R"("resultId":0,)"),
      request(65, R"("resultId":"9",)"),
      request(65, R"("resultId":1099511627776,)"),
      R"({"name":"getState","params":[{"resultId":5}],"x":)" + nested(65) + "}",
      request(65, R"("resultId":9,)") + "junk",
  };
  for (const std::string& text : unanswered) {
    SCOPED_TRACE(text.substr(0, 80));
    testing::internal::CaptureStderr();
    web.Send(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_TRUE(web.TakeRaw().empty());
  }
  EXPECT_FALSE(engine.pageReady.load());
  EXPECT_EQ(web.Call(request(64, R"("resultId":1,)")).kind, PageScript::kResolve);
}

// A request holding a NUL byte is never served; its promise settles with an error when its id
// can be read, as a too-deep request's does.
TEST(WebCallFrame, aRequestHoldingANulByteIsRefusedWithOneLineAndAnErrorAnswer) {
  WebHarness web;
  Stompforge& engine = web.Start();
  const std::string line = "Stompforge WebView request ignored: it holds a NUL byte\n";
  for (const std::string& text :
       {std::string(R"({"name":"get)") + '\0' + R"(State","resultId":7})",
        std::string(R"({"name":"getState","resultId":7})") + '\0',
        std::string(R"({"name":"getState",)") + '\0' + R"("resultId":7})"}) {
    testing::internal::CaptureStderr();
    const PageScript answer = web.Call(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(answer.kind, PageScript::kResolve);
    EXPECT_EQ(answer.resultId, 7);
    EXPECT_EQ(answer.value, json({{"error", "The request holds a NUL byte."}}));
  }
  // Without an id, or in text that does not parse even so: the line alone.
  for (const std::string& text :
       {std::string(R"({"name":"getState","resultId":1})") + '\0' + "junk",
        std::string(R"({"name":"get)") + '\0' + R"(State"})"}) {
    testing::internal::CaptureStderr();
    web.Send(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_TRUE(web.TakeRaw().empty());
  }
  EXPECT_FALSE(engine.pageReady.load());
}

TEST(WebCallFrame, eachRequestIsAnsweredOnceByResultIdOrPushed) {
  WebHarness web;
  Stompforge& engine = web.Start();
  web.Send(R"({"name":"uiReady","resultId":4})");
  EXPECT_TRUE(web.TakeRaw().empty());
  EXPECT_TRUE(engine.pageReady.load());

  struct Case {
    const char* text;
    PageScript::Kind kind;
    int resultId;
    bool wholeState;
  };
  const Case cases[] = {
      {R"({"name":"getState","resultId":3})", PageScript::kResolve, 3, true},
      {R"({"name":"getState"})", PageScript::kState, 0, true},
      {R"({"name":"getState","resultId":0})", PageScript::kState, 0, true},
      {R"({"name":"noSuchRequest","resultId":5})", PageScript::kResolve, 5, false},
      {R"({"name":"noSuchRequest"})", PageScript::kState, 0, false},
      {R"({"name":"noSuchRequest","resultId":-4})", PageScript::kState, 0, false},
      {R"({"name":"GetState","resultId":6})", PageScript::kResolve, 6, false},
      {R"({"resultId":8})", PageScript::kResolve, 8, false},
      {R"({"name":"getState","resultId":2147483647})", PageScript::kResolve, 2147483647, true},
      {R"({"name":"noSuchRequest","resultId":3.7})", PageScript::kResolve, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PageScript answer = web.Call(c.text);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.resultId, c.resultId);
    if (c.wholeState) {
      EXPECT_FALSE(answer.value.contains("__patch"));
      EXPECT_TRUE(answer.value.contains("currentPedalIndex"));
    } else {
      EXPECT_EQ(answer.value, json({{"__patch", true}}));
    }
  }
}

TEST(WebCallFrame, knobValuesAreAnsweredOnlyWhenTheirResultIsAwaited) {
  WebHarness web;
  web.Start();
  web.Send(R"({"name":"setKnobValue","params":[0,1,0.25]})");
  web.Send(R"({"name":"setKnobValue","resultId":0,"params":[0,1,0.25]})");
  EXPECT_TRUE(web.TakeRaw().empty());
  const PageScript answer = web.Call(R"({"name":"setKnobValue","resultId":9,"params":[0,1,0.25]})");
  EXPECT_EQ(answer.kind, PageScript::kResolve);
  EXPECT_EQ(answer.value, json({{"__patch", true},
                                {"__render", false},
                                {"knobIndex", 1},
                                {"knobSlotIndex", 0},
                                {"knobValue", 0.25}}));
  // Too few parameters still answer as a knob request.
  EXPECT_EQ(web.Call(R"({"name":"setKnobValue","resultId":2,"params":[0,1]})").value,
            json({{"__patch", true}, {"__render", false}}));
}

TEST(WebCallFrame, scriptsAreCompactSortedRawUtf8WithInvalidBytesReplaced) {
  WebHarness web;
  Stompforge& engine = web.Start();
  json reply = json::object();
  reply["b"] = "x\xFFy";
  reply["a"] = "\xC3\xA9\xF0\x9F\x8E\xB8 \"q\" \\ \n";
  reply["B"] = {1.5, true, nullptr};
  engine.ResolveWebCall(12, reply);
  engine.PushWebPatch(json{{"z", 0.3f}, {"__patch", true}});
  const std::vector<std::string> scripts = web.TakeRaw();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0],
            "window.__StompforgeResolve(12,{\"B\":[1.5,true,null],"
            "\"a\":\"\xC3\xA9\xF0\x9F\x8E\xB8 \\\"q\\\" \\\\ \\n\","
            "\"b\":\"x\xEF\xBF\xBDy\"});");
  // A float keeps its single-precision value, widened.
  EXPECT_EQ(scripts[1],
            R"(window.__StompforgeStateChanged({"__patch":true,"z":0.30000001192092896});)");

  web.Send(R"({"name":"selectPedal","resultId":1,"params":[2]})");
  EXPECT_EQ(web.TakeRaw(),
            std::vector<std::string>{"window.__StompforgeResolve(1,{\"__patch\":true,"
                                     "\"activeNamFileName\":\"Loading...\","
                                     "\"currentPedalIndex\":2});"});
}

TEST(WebCallFrame, aThrowingHandlerGetsTheGenericErrorAndOneLineOnStandardError) {
  WebHarness web;
  Stompforge& engine = web.Start();
  struct Case {
    const char* text;
    PageScript::Kind kind;
    int resultId;
    const char* line;
  };
  const Case cases[] = {
      {R"({"name":"setOutputMuted","resultId":7,"params":[1]})", PageScript::kResolve, 7,
       "Stompforge WebView request 'setOutputMuted' failed: parameter 0 is not a boolean\n"},
      {R"({"name":"setOutputMuted","params":["yes"]})", PageScript::kState, 0,
       "Stompforge WebView request 'setOutputMuted' failed: parameter 0 is not a boolean\n"},
      {R"({"name":"getState","resultId":3,"pedalId":5})", PageScript::kResolve, 3,
       "Stompforge WebView request 'getState' failed: \"pedalId\" is not a string\n"},
      {R"({"name":"selectPedal","resultId":4,"params":[7],"pedalId":null})", PageScript::kResolve,
       4, "Stompforge WebView request 'selectPedal' failed: \"pedalId\" is not a string\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    engine.activePedalIndex.store(0);
    testing::internal::CaptureStderr();
    const PageScript answer = web.Call(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.resultId, c.resultId);
    EXPECT_EQ(answer.value, json({{"error", kGenericError}}));
    // No handler ran for a bad "pedalId", and no lock stays taken.
    EXPECT_EQ(engine.activePedalIndex.load(), 0);
    ASSERT_TRUE(engine.repositoryLock.try_lock());
    engine.repositoryLock.unlock();
  }
  // A string "pedalId" is taken.
  EXPECT_EQ(web.Call(R"({"name":"selectPedal","resultId":4,"params":[7],"pedalId":"p"})")
                .value.at("currentPedalIndex"),
            7);
}

TEST(WebCallFrame, parametersFollowTheRulesOfTheirKind) {
  WebHarness web;
  Stompforge& engine = web.Start();
  const json error = {{"error", kGenericError}};
  const json plain = {{"__patch", true}};
  struct Case {
    const char* text;
    json expected;  // the answer, or the selected index when a number
  };
  const Case cases[] = {
      {R"({"name":"selectPedal","resultId":1})", plain},
      {R"({"name":"selectPedal","resultId":1,"params":[]})", plain},
      {R"({"name":"selectPedal","resultId":1,"params":null})", plain},
      {R"({"name":"selectPedal","resultId":1,"params":{"index":3}})", error},
      {R"({"name":"selectPedal","resultId":1,"params":3})", error},
      {R"({"name":"selectPedal","resultId":1,"params":["3"]})", error},
      {R"({"name":"selectPedal","resultId":1,"params":[null]})", error},
      {R"({"name":"selectPedal","resultId":1,"params":[2.9]})", 2},
      {R"({"name":"selectPedal","resultId":1,"params":[true]})", 1},
      {R"({"name":"selectPedal","resultId":1,"params":[1e300]})", 29},
      {R"({"name":"selectPedal","resultId":1,"params":[-1e300]})", 0},
      {R"({"name":"selectPedal","resultId":1,"params":[4294967298]})", 29},
      {R"({"name":"selectPedal","resultId":1,"params":[18446744073709551615]})", 29},
      {R"({"name":"setOutputMuted","resultId":1,"params":[0]})", error},
      {R"({"name":"setInputGainDb","resultId":1,"params":[true]})", error},
      {R"({"name":"toggleFavorite","resultId":1,"params":[5]})", error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    const PageScript answer = web.Call(c.text);
    testing::internal::GetCapturedStderr();
    if (c.expected.is_number()) {
      EXPECT_EQ(answer.value.at("currentPedalIndex"), c.expected);
      EXPECT_EQ(engine.activePedalIndex.load(), c.expected.get<int>());
    } else {
      EXPECT_EQ(answer.value, c.expected);
    }
  }
  // Numbers are limited before they become float.
  EXPECT_EQ(web.Call(R"({"name":"setInputGainDb","resultId":1,"params":[1e300]})").value,
            json({{"__patch", true}, {"inputGainDb", 24.0}}));
  EXPECT_EQ(web.Call(R"({"name":"setOutputGainDb","resultId":1,"params":[-1e300]})").value,
            json({{"__patch", true}, {"outputGainDb", -24.0}}));
  EXPECT_EQ(
      web.Call(R"({"name":"setModelSize","resultId":1,"params":[1e300]})").value.at("modelSize"),
      1.0);
}

// Where the first parameter must be an object, one of another type counts as missing: the
// handler does not run and the answer is the plain patch, with no failure logged.
TEST(WebCallFrame, aFirstParameterThatMustBeAnObjectIsMissingWhenOfAnotherType) {
  WebHarness web;
  web.Start();
  const testsupport::TreeSnapshot before = testsupport::SnapshotTree(web.PedalsFolder());
  for (const std::string name : {"quickSetupPedal", "updatePedalSetup"}) {
    for (const std::string first : {"5", R"("x")", "null", "[]", "true"}) {
      const std::string text =
          R"({"name":")" + name + R"(","resultId":1,"params":[)" + first + "]}";
      SCOPED_TRACE(text);
      testing::internal::CaptureStderr();
      const PageScript answer = web.Call(text);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(answer.value, json({{"__patch", true}}));
    }
    // An object runs the handler, which finds no pedal or name in it.
    EXPECT_TRUE(web.Call(R"({"name":")" + name + R"(","resultId":1,"params":[{}]})")
                    .value.contains("error"));
  }
  // "params" that is no array counts as one parameter and fails on its first read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(web.Call(R"({"name":"quickSetupPedal","resultId":1,"params":5})").value,
            json({{"error", kGenericError}}));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testsupport::SnapshotTree(web.PedalsFolder()), before);
}

// Longer than the longest request a page makes (a save with every picture at its bound): refused
// before it is parsed, and answered when its start gives the id. The text past the start is
// mapped but never touched: the refusal reads none of it.
TEST(WebCallFrame, aRequestLongerThanAnyThePageMakesIsRefusedUnread) {
  WebHarness web;
  Stompforge& engine = web.Start();
  const size_t size = authoring::kMaxSetupRequestBytes + 1;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* text = static_cast<char*>(mapped);
  const auto send = [&](std::string_view start) {
    std::copy(start.begin(), start.end(), text);
    return engine.OnMessage(1000, -1, static_cast<int>(size), text);
  };
  const std::string line = "Stompforge WebView request ignored: " + std::to_string(size) +
                           " bytes, more than " + std::to_string(size - 1) + "\n";
  const json error = {
      {"error", "The request is larger than 339 MB, more than any request of the page: it was "
                "not read."}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(send(R"({"pedalId":"p","name":"updatePedalSetup","resultId":8,"params":[")"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  std::vector<PageScript> answers = web.Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].resultId, 8);
  EXPECT_EQ(answers[0].value, error);
  // Without an id in its start: the line alone.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(send(R"({"name":"updatePedalSetup","params":[")"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_TRUE(web.TakeRaw().empty());
  ::munmap(mapped, size);
  EXPECT_FALSE(engine.pageReady.load());

  // The page's message around it is refused as early, before its JSON is read: here past a
  // bound lowered for the test, with the id read from the start of its data.
  engine.SetMaxPageMessageBytes(4096);
  const std::string padding(4096, 'n');
  testing::internal::CaptureStderr();
  const PageScript answer =
      web.Call(R"({"name":"getState","resultId":4,"padding":")" + padding + R"("})");
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
      "Stompforge: page message refused unread: "));
  EXPECT_EQ(answer.resultId, 4);
  EXPECT_EQ(answer.value, error);
  EXPECT_FALSE(engine.pageReady.load());
  engine.SetMaxPageMessageBytes(Stompforge::MaxPageMessageBytes());
  EXPECT_EQ(web.Call(R"({"name":"getState","resultId":5,"padding":")" + padding + R"("})").kind,
            PageScript::kResolve);
  EXPECT_TRUE(engine.pageReady.load());
}

// The name and parameter come after the padding: a request cut short would lose them.
TEST(WebCallFrame, aTwoMegabyteRequestPassesWhole) {
  WebHarness web;
  testsupport::WriteFile(web.PedalsFolder() / "Fuzz/config.json", R"({"name":"Fuzz"})");
  web.Start();
  const std::string padding(2 * 1024 * 1024, 'n');
  const PageScript answer = web.Call(
      R"({"padding":")" + padding + R"(","name":"toggleFavorite","resultId":1,"params":["Fuzz"]})");
  EXPECT_EQ(answer.value, json({{"__patch", true}, {"favorites", {"Fuzz"}}}));
}

}  // namespace
