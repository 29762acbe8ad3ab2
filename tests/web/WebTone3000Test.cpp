// The TONE3000 requests against scripted operations whose callbacks fire on threads of their
// own: what starts, with which parameters, and how the answers are shaped and queued.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/web/ScriptedBackground.h"

namespace {

using nlohmann::json;
using webtest::OnOwnThread;
using webtest::PageScript;
using webtest::ScriptedBackground;
using webtest::TakeQueued;
using webtest::WebHarness;

// Sends page requests to an engine whose webServices is a ScriptedBackground, which records what
// was started and keeps the callbacks for the test to fire. Request() builds the message, pasting
// its params in as JSON text. A deferred request leaves the page without an answer until its
// callback runs; the answer then waits in the engine's queue, where TakeQueued() reads it directly
// or OnIdle() delivers it. The engine's currentDownloadJobId links the download tests: a new
// download cancels the job named there and takes its place. The script must be installed after
// Start() and before the first request.
std::string Request(const std::string& name, int resultId, const std::string& params = "[]") {
  return R"({"name":")" + name + R"(","resultId":)" + std::to_string(resultId) + R"(,"params":)" +
         params + "}";
}

// One request and the call it must lead to. The params are raw JSON text, so a row can leave out
// trailing parameters to test their defaults.
struct Started {
  const char* name;
  const char* params;
  json call;  // what the operation was started with
};

// The job "17" in some rows is the result id used by the test below, not a fixed default. A
// fractional page is cut, not rounded: 3.9 asks for page 3.
const Started kStarted[] = {
    {"loginTone3000", "[]", {{"op", "login"}}},
    {"selectTone3000", "[]", {{"op", "select"}}},
    {"selectQuickSetupTone3000",
     "[]",
     {{"op", "search"}, {"query", ""}, {"page", 1}, {"sort", "trending"}}},
    {"searchTone3000", "[]", {{"op", "search"}, {"query", ""}, {"page", 1}, {"sort", "trending"}}},
    {"searchTone3000",
     R"(["fuzz",3.9,"newest"])",
     {{"op", "search"}, {"query", "fuzz"}, {"page", 3}, {"sort", "newest"}}},
    {"listTone3000", R"(["favorited"])", {{"op", "list"}, {"library", "favorited"}, {"page", 1}}},
    {"listTone3000", R"(["created",2])", {{"op", "list"}, {"library", "created"}, {"page", 2}}},
    {"tone3000Details", R"(["42"])", {{"op", "details"}, {"tone", "42"}}},
    {"downloadTone3000",
     R"(["7"])",
     {{"op", "download"}, {"tone", "7"}, {"architecture", ""}, {"model", ""}, {"job", "17"}}},
    {"downloadTone3000",
     R"(["7","a2","m9","job-x"])",
     {{"op", "download"},
      {"tone", "7"},
      {"architecture", "a2"},
      {"model", "m9"},
      {"job", "job-x"}}},
    // An empty job id could never be canceled: the result id stands in for it.
    {"downloadTone3000",
     R"(["7","","",""])",
     {{"op", "download"}, {"tone", "7"}, {"architecture", ""}, {"model", ""}, {"job", "17"}}},
};

TEST(WebTone3000, deferredRequestsStartWithTheirDefaultsOnlyForAnAwaitedResult) {
  for (const Started& c : kStarted) {
    SCOPED_TRACE(std::string(c.name) + c.params);
    // A new engine for each row: a download left current by an earlier row would add a cancel call
    // to the next one.
    WebHarness web;
    Stompforge& engine = web.Start();
    ScriptedBackground services;
    engine.webServices = &services;

    // Without a result id nothing starts and a plain patch is pushed.
    const PageScript pushed = web.Call(Request(c.name, 0, c.params));
    EXPECT_EQ(pushed.kind, PageScript::kState);
    EXPECT_EQ(pushed.value, json({{"__patch", true}}));
    EXPECT_TRUE(services.calls.empty());
    // A download that was not started must not become current either, or the next one would cancel
    // a job that never ran.
    EXPECT_TRUE(engine.currentDownloadJobId.empty());

    web.Send(Request(c.name, 17, c.params));
    EXPECT_TRUE(web.TakeRaw().empty()) << "the answer comes later";
    // Stops the test here if nothing was started, since the next line indexes the list.
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0], c.call);
  }
}

TEST(WebTone3000, wrongParameterTypesStartNothing) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  // Each text has exactly one parameter of the wrong type, at differing positions: a number as
  // query, null as sort, a string as page, and numbers as tone and job id. A bad last parameter
  // must stop the request as surely as a bad first one.
  for (const char* text : {R"({"name":"searchTone3000","resultId":3,"params":[5]})",
                           R"({"name":"searchTone3000","resultId":3,"params":["",1,null]})",
                           R"({"name":"listTone3000","resultId":3,"params":["created","2"]})",
                           R"({"name":"downloadTone3000","resultId":3,"params":[7]})",
                           R"({"name":"downloadTone3000","resultId":3,"params":["7","","",8]})"}) {
    const PageScript answer = web.Call(text);
    EXPECT_EQ(answer.value, json({{"error", "The requested action could not be completed."}}))
        << text;
  }
  EXPECT_TRUE(services.calls.empty());
  // The last text fails only at its job id, so all parameters must be checked before the download
  // is made current.
  EXPECT_TRUE(engine.currentDownloadJobId.empty());
  // Too few parameters: the plain patch.
  EXPECT_EQ(web.Call(Request("tone3000Details", 4)).value, json({{"__patch", true}}));
  EXPECT_TRUE(services.calls.empty());
}

TEST(WebTone3000, answersAreShapedOnTheWorkerAndQueuedForTheIdlePoll) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  web.Send(Request("loginTone3000", 1));
  web.Send(Request("selectTone3000", 2));
  web.Send(Request("selectQuickSetupTone3000", 3));
  web.Send(Request("selectQuickSetupTone3000", 4));
  web.Send(Request("tone3000Details", 5, R"(["t"])"));
  web.Send(Request("downloadTone3000", 6, R"(["t","","","a"])"));
  web.Send(Request("downloadTone3000", 7, R"(["t","","","b"])"));
  // Seven requests give seven callbacks in request order. The second download also cancels the
  // first, but that adds a call and no callback. Only the downloads report progress, so
  // progress[1] belongs to job b, as callbacks[6] does.
  ASSERT_EQ(services.callbacks.size(), 7u);

  const json folder = "/tmp/x/ZELK_Stompforge_Tone3000/t-1";
  OnOwnThread([&] {
    services.callbacks[0]({{"tone3000Connected", true}});
    services.callbacks[1]({{"toneId", "9"}});
    services.callbacks[2]({{"tones", json::array()}});
    services.callbacks[3]({{"error", "Too many requests."}, {"rateLimited", true}});
    services.callbacks[4](json::array());  // no object: no answer the page could read
    // The numbers are completed, total and loaded files. With 3 of 5 completed the download is in
    // progress; with 5 of 5 the patch says it no longer is, before the final answer has come.
    services.progress[1](3, 5, 2, "Clean.nam");
    services.progress[1](5, 5, 5, "Dirty.nam");
    // Job b answers before job a, against the order of the requests, to show that the queue
    // follows the callbacks.
    services.callbacks[6]({{"quickSetupNamFolder", folder}});
    services.callbacks[5]({{"error", "The download was canceled."}, {"canceled", true}});
  });

  // A result id of 0 marks a push that settles no call of the page. In the table, mergeState is
  // set for the sign-in and both download answers, but not for selections, searches, details or
  // progress.
  struct Expected {
    int resultId;
    json result;
    bool mergeState;
  };
  // The quick setup search gains openTone3000Browser, true with tones and false with an error,
  // whose other fields are kept. A finished download gets its folder a second time as
  // __toneFolder.
  const Expected expected[] = {
      {1, {{"tone3000Connected", true}}, true},
      {2, {{"toneId", "9"}}, false},
      {3, {{"tones", json::array()}, {"openTone3000Browser", true}}, false},
      {4,
       {{"error", "Too many requests."}, {"rateLimited", true}, {"openTone3000Browser", false}},
       false},
      {5, {{"error", "The requested action could not be completed."}}, false},
      {0,
       {{"__patch", true},
        {"tone3000DownloadJobId", "b"},
        {"tone3000DownloadInProgress", true},
        {"tone3000DownloadCompleted", 3},
        {"tone3000DownloadTotal", 5},
        {"tone3000DownloadLoaded", 2},
        {"tone3000DownloadFile", "Clean.nam"}},
       false},
      {0,
       {{"__patch", true},
        {"tone3000DownloadJobId", "b"},
        {"tone3000DownloadInProgress", false},
        {"tone3000DownloadCompleted", 5},
        {"tone3000DownloadTotal", 5},
        {"tone3000DownloadLoaded", 5},
        {"tone3000DownloadFile", "Dirty.nam"}},
       false},
      {7,
       {{"quickSetupNamFolder", folder},
        {"__toneFolder", folder},
        {"tone3000Downloaded", true},
        {"tone3000DownloadJobId", "b"}},
       true},
      // A failed download gains only its job id.
      {6,
       {{"error", "The download was canceled."},
        {"canceled", true},
        {"tone3000DownloadJobId", "a"}},
       true},
  };
  const std::vector<Stompforge::PendingWebResult> queued = TakeQueued(engine);
  // The sizes must agree before the loop indexes both lists by position.
  ASSERT_EQ(queued.size(), std::size(expected));
  for (size_t i = 0; i < queued.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(queued[i].resultId, expected[i].resultId);
    EXPECT_EQ(queued[i].result, expected[i].result);
    EXPECT_EQ(queued[i].mergeState, expected[i].mergeState);
  }
  EXPECT_TRUE(web.TakeRaw().empty()) << "callbacks never touch the page";
}

TEST(WebTone3000, oneDownloadIsCurrentAndCancelingItClearsIt) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;

  // No job id is given, so the result id 17 becomes the job's name as text.
  web.Send(Request("downloadTone3000", 17, R"(["t1"])"));
  EXPECT_EQ(engine.currentDownloadJobId, "17");
  // A second download cancels the first and becomes current.
  web.Send(Request("downloadTone3000", 18, R"(["t2","","","b"])"));
  EXPECT_EQ(engine.currentDownloadJobId, "b");
  // Three calls for two requests: the download of 17, its cancellation, then the download of b.
  // The cancellation comes before the new start.
  ASSERT_EQ(services.calls.size(), 3u);
  EXPECT_EQ(services.calls[1], json({{"op", "cancelDownload"}, {"job", "17"}}));
  EXPECT_EQ(services.calls[2]["job"], "b");
  // The first one's worker stops and reports as a canceled download does; the idle poll drops
  // its progress and settles the page's call for it, unmerged.
  OnOwnThread([&] {
    services.progress[0](1, 2, 1, "Clean.nam");
    services.callbacks[0]({{"error", "The download was canceled."}, {"canceled", true}});
  });
  EXPECT_TRUE(web.TakeRaw().empty());
  engine.OnIdle();
  // The page's first pass also hears the capture status.
  std::vector<PageScript> settled;
  // Keeps resolved calls and any state naming a download job. If the late progress of job 17 got
  // through, there would be two entries instead of one.
  for (PageScript& script : web.Take())
    if (script.kind == PageScript::kResolve ||
        (script.kind == PageScript::kState && script.value.contains("tone3000DownloadJobId")))
      settled.push_back(std::move(script));
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].kind, PageScript::kResolve);
  EXPECT_EQ(settled[0].resultId, 17);
  // The error text from the callback is gone, so the page sees a cancellation and not a failure.
  EXPECT_EQ(settled[0].value, json({{"canceled", true}, {"tone3000DownloadJobId", "17"}}));
  // Settling job 17 must not clear the entry, which by now belongs to b.
  EXPECT_EQ(engine.currentDownloadJobId, "b");

  // Canceling another job leaves the current one.
  EXPECT_EQ(web.Call(Request("cancelTone3000Download", 19, R"(["17"])")).value,
            json({{"__patch", true}, {"canceled", true}}));
  EXPECT_EQ(engine.currentDownloadJobId, "b");
  // The cancellation is still passed on for a job that is not current; only currentDownloadJobId
  // is left alone.
  EXPECT_EQ(services.calls.back(), json({{"op", "cancelDownload"}, {"job", "17"}}));
  EXPECT_EQ(web.Call(Request("cancelTone3000Download", 20, R"(["b"])")).value,
            json({{"__patch", true}, {"canceled", true}}));
  EXPECT_TRUE(engine.currentDownloadJobId.empty());

  // With nothing current, a new download cancels nothing.
  const size_t before = services.calls.size();
  web.Send(Request("downloadTone3000", 21, R"(["t3","","",""])"));
  // Exactly one more call: canceling b emptied the current job, so no cancel call precedes this
  // download.
  ASSERT_EQ(services.calls.size(), before + 1);
  EXPECT_EQ(services.calls.back()["op"], "download");
  EXPECT_EQ(engine.currentDownloadJobId, "21");
}

// Neither request waits for a callback. The script fires none here, and Call() still gets each
// answer, with the signed-out values already in the first.
TEST(WebTone3000, signOutAndCancelingTheSignInAnswerAtOnce) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  EXPECT_EQ(web.Call(Request("disconnectTone3000", 1)).value,
            json({{"__patch", true},
                  {"tone3000Status", "Not logged in"},
                  {"tone3000LoginLabel", "Login"},
                  {"tone3000Connected", false}}));
  EXPECT_EQ(web.Call(Request("cancelTone3000Authorization", 2)).value,
            json({{"__patch", true}, {"tone3000AuthorizationCanceled", true}}));
  ASSERT_EQ(services.calls.size(), 2u);
  EXPECT_EQ(services.calls[0]["op"], "disconnect");
  EXPECT_EQ(services.calls[1]["op"], "cancelAuthorization");
}

}  // namespace
