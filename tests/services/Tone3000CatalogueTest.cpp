// Catalogue search and library lists against the fake service.
#include "services/ToneMetadata.h"

#include "tests/services/Tone3000OnlineFixture.h"

#include <climits>

namespace {

using nlohmann::json;

// Runs catalogue searches and library lists against a scripted fake server and compares the JSON
// answers, the requests logged and the token left in the store. A test first sets the routes, then
// calls Search or List, which hand back the answer given to the callback, and only then reads the
// log. A page that succeeds is followed by a second request for the signed-in user, so the fixture
// routes a working profile beforehand. The token store outlives a single request: a test that
// makes the service drop the token has to save one again before it goes on.
const std::string kSearchPath = "/api/v1/tones/search";
const char* const kUserPath = "/api/v1/user";

// A route that gives this answer to every request.
json AlwaysReply(const json& body) {
  // One entry is enough, because a route repeats its last answer once its list is used up.
  return json::array({OkAnswer(body)});
}

class Tone3000Catalogue : public Tone3000Online {
 protected:
  // The profile is routed for all tests here, so those that are not about the user still get one.
  // A test that is about the user routes kUserPath again, which replaces this answer.
  void SetUp() override {
    Tone3000Online::SetUp();
    fake.Route(kUserPath, AlwaysReply({{"username", "ann"},
                                       {"avatar_url", "https://x/a.png"},
                                       {"url", "https://x/ann"}}));
  }
  // Makes the callback interface a plain call: Await supplies the callback and returns the JSON it
  // receives. The query is passed on raw, since encoding it is part of what is tested.
  json Search(const std::string& query, int page, const std::string& sort) {
    return Await(
        [&](Tone3000Callback callback) { service.Search(query, page, sort, std::move(callback)); });
  }
  json List(const std::string& library, int page) {
    return Await(
        [&](Tone3000Callback callback) { service.List(library, page, std::move(callback)); });
  }
};

// The whole path is compared as text, so the order of the parameters and the fixed filters are
// part of the expectation, not only their values.
TEST_F(Tone3000Catalogue, SearchSendsItsQueryPageAndSortEncodedWithTheSearchFilters) {
  fake.Route(kSearchPath, AlwaysReply({{"data", json::array()}}));
  struct Case {
    std::string query;
    int page;
    std::string sort;
    std::string path;
  };
  // A page below 1 is sent as 1 (0 and -3 here) and an empty sort as trending. Encoding works on
  // UTF-8 bytes: Ü is C3 9C and becomes %C3%9C, a slash becomes %2F, a blank %20 and not a plus,
  // while ~ stays as it is.
  const Case cases[] = {
      {"", 1, "trending", "?query=&page=1&page_size=25&sort=trending&gears=pedal&format=nam"},
      {"fuzz", 0, "", "?query=fuzz&page=1&page_size=25&sort=trending&gears=pedal&format=nam"},
      {"big muff", -3, "most downloaded",
       "?query=big%20muff&page=1&page_size=25&sort=most%20downloaded&gears=pedal&format=nam"},
      {"Überdrive/ü~", 7, "new",
       "?query=%C3%9Cberdrive%2F%C3%BC~&page=7&page_size=25&sort=new&gears=pedal&format=nam"},
  };
  for (const Case& c : cases) {
    // Empties the log, so that entries 0 and 1 below belong to this case.
    fake.Clear();
    fake.Route(kSearchPath, AlwaysReply({{"data", json::array()}}));
    const json answer = Search(c.query, c.page, c.sort);
    // The reply names no page, so the answer carries the requested one after clamping: -3 comes
    // back as 1, 7 as 7.
    EXPECT_EQ(answer["page"], c.page < 1 ? 1 : c.page) << c.query;
    const json log = fake.Log();
    // Asserted, because the next lines index both entries: the page first, then the user.
    ASSERT_EQ(log.size(), 2u) << c.query;
    EXPECT_EQ(log[0]["path"], kSearchPath + c.path);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["bearer"], "token");
    EXPECT_EQ(log[1]["path"], kUserPath);
    EXPECT_EQ(log[1]["bearer"], "token");
  }
}

// A library name becomes part of the request path, so it must match one of the three exactly;
// another case, a trailing blank or a path such as ../user is refused before a request is made.
TEST_F(Tone3000Catalogue, ListTakesOnlyTheThreeLibraryNamesAndNothingWithoutAToken) {
  for (const char* library : {"favorited", "created", "downloaded"}) {
    fake.Route(std::string("/api/v1/tones/") + library, AlwaysReply({{"data", json::array()}}));
    const json answer = List(library, 0);
    EXPECT_EQ(answer["library"], library);
    EXPECT_EQ(answer["tones"], json::array());
    const std::vector<std::string> paths = Paths();
    // The last path is the user request, so the list request is the one before it. Page 0 was sent
    // as 1, and the filter is called gear here, not gears as in the search.
    EXPECT_EQ(paths.at(paths.size() - 2),
              "/api/v1/tones/" + std::string(library) + "?page=1&page_size=25&gear=pedal");
  }
  // Taken after the three valid lists; the same count at the end shows that no refused call
  // reached the server.
  const std::size_t sent = fake.Log().size();
  for (const char* library : {"Favorited", "favorited ", "", "../user"})
    EXPECT_EQ(List(library, 1), json({{"error", "Unknown Tone3000 library."}})) << library;
  Tone3000TokenStore::Clear();
  const json pleaseLogIn = {{"requiresLogin", true}, {"error", "Please log in to Tone3000 first."}};
  // The name is wrong as well, yet the answer asks for a login: the token is checked before the
  // library name.
  EXPECT_EQ(List("Favorited", 1), pleaseLogIn);
  EXPECT_EQ(List("created", 1), pleaseLogIn);
  EXPECT_EQ(Search("x", 1, "new"), pleaseLogIn);
  EXPECT_EQ(fake.Log().size(), sent);
}

// Elements are dropped for their id alone. A repeated id is no reason to drop one, and the order
// of the reply is kept.
TEST_F(Tone3000Catalogue, TonesKeepEveryElementWithAnIdInReplyOrder) {
  json data = json::array();
  // These fill places 0 to 19. The numeric id 77 follows at 20 and the second t3 at 21; the last
  // three have no id, an empty one and a boolean one, and are dropped, which leaves 22 of 25.
  for (int i = 0; i < 20; ++i) data.push_back({{"id", std::string("t").append(std::to_string(i))}});
  data.push_back({{"id", 77}, {"downloads_all_time", 5}, {"a1_models_count", 2}});
  data.push_back({{"id", "t3"}, {"title", "again"}});
  data.push_back({{"title", "no id"}});
  data.push_back({{"id", ""}});
  data.push_back({{"id", true}});
  ASSERT_EQ(data.size(), 25u);
  fake.Route(kSearchPath, AlwaysReply({{"data", data}}));
  const json answer = Search("", 1, "");
  ASSERT_EQ(answer["tones"].size(), 22u);
  // The reply gives no total, so the number of tones kept stands in for it, not the 25 elements
  // received.
  EXPECT_EQ(answer["total"], 22);
  EXPECT_EQ(answer["tones"][3]["id"], "t3");
  // The index is the same in the data and in the answer only because the dropped elements come
  // after it.
  EXPECT_EQ(answer["tones"][21], ToneSummary(data[21], kSearchDownloadKeys));
  EXPECT_EQ(answer["tones"][20]["id"], "77");
  EXPECT_EQ(answer["tones"][20]["downloadCount"], 5);
  EXPECT_EQ(answer["tones"][20]["architecture"], "1");
  EXPECT_EQ(answer["tones"][20]["modelCount"], 2);

  // An id that is an array or an object counts as none, and elements that are not objects are
  // skipped, so only 77 is left.
  fake.Route("/api/v1/tones/downloaded", AlwaysReply({{"data",
                                                       {{{"id", 77}, {"downloads_all_time", 5}},
                                                        {{"id", json::array({1})}},
                                                        {{"id", json::object()}},
                                                        "t9",
                                                        nullptr}}}));
  const json listed = List("downloaded", 1);
  ASSERT_EQ(listed["tones"].size(), 1u);
  // The same member gave 5 in the search. A library list reads its download count from other keys,
  // and -1 means that none was found.
  EXPECT_EQ(listed["tones"][0]["downloadCount"], -1);
  EXPECT_EQ(listed["total"], 1);
}

// Numbers of the reply are cut to whole ones and clamped to the range of int; a missing member
// falls back to the requested page, to one page in total or to the number of tones kept.
TEST_F(Tone3000Catalogue, PagingMembersComeFromTheReplyClampedOrFromTheRequest) {
  struct Case {
    json reply;  // besides "data"
    int page, totalPages, total;
  };
  // The requested page is 4 throughout. 3.7 becomes 3, 2.9 becomes 2 and true counts as 1. The
  // number of pages is raised to at least 1, but a page from the reply is not: -1e300 ends as
  // INT_MIN.
  const Case cases[] = {
      {json::object(), 4, 1, 1},
      {{{"page", 9}, {"total_pages", 0}, {"total", 300}}, 9, 1, 300},
      {{{"total_pages", 1}}, 4, 1, 1},
      {{{"total_pages", -2}}, 4, 1, 1},
      {{{"total_pages", 12}}, 4, 12, 1},
      {{{"page", 3.7}, {"total_pages", 2.9}, {"total", true}}, 3, 2, 1},
      {{{"page", -1e300}, {"total_pages", 1e300}, {"total", 18446744073709551615ULL}},
       INT_MIN,
       INT_MAX,
       INT_MAX},
      {{{"page", 5000000000LL}, {"total_pages", -5000000000LL}}, INT_MAX, 1, 1},
  };
  for (const Case& c : cases) {
    json body = c.reply;
    // A single tone, so a missing total shows up as 1.
    body["data"] = {{{"id", "only"}}};
    fake.Route(kSearchPath, AlwaysReply(body));
    const json answer = Search("", 4, "");
    EXPECT_EQ(answer["page"], c.page) << c.reply;
    EXPECT_EQ(answer["totalPages"], c.totalPages) << c.reply;
    EXPECT_EQ(answer["total"], c.total) << c.reply;
    EXPECT_EQ(answer["currentUser"]["username"], "ann");
  }
  // A paging member of another type is an error of the reply, answered once.
  testing::internal::CaptureStderr();
  // A string, a null and an array: a null is not treated like a missing member.
  for (const json& bad : {json({{"page", "2"}}), json({{"total_pages", nullptr}}),
                          json({{"total", json::array()}})}) {
    json body = bad;
    body["data"] = json::array();
    fake.Route(kSearchPath, AlwaysReply(body));
    const json answer = Search("", 1, "");
    ASSERT_TRUE(answer.contains("error")) << bad;
    // The error stands alone, without tones or paging beside it.
    EXPECT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Tone3000 response error: "))
        << answer;
  }
  // Ends the capture, which GoogleTest allows only once at a time; the text itself is not checked.
  testing::internal::GetCapturedStderr();
}

// An unusable page gives one fixed message per kind of request, whether the status, the JSON, its
// shape or the size was at fault.
TEST_F(Tone3000Catalogue, ARefusedOrUnreadablePageIsItsRequestsFailure) {
  struct Case {
    const char* name;
    json answer;
  };
  const Case cases[] = {
      {"200 with an empty body", {{"status", 200}, {"body", ""}}},
      {"200 with no JSON", {{"status", 200}, {"body", "<html>"}}},
      {"200 with an array", {{"status", 200}, {"json", json::array({{{"id", "x"}}})}}},
      {"200 without data", {{"status", 200}, {"json", {{"tones", json::array()}}}}},
      {"200 with data no array", {{"status", 200}, {"json", {{"data", {{"id", "x"}}}}}}},
      {"404", {{"status", 404}, {"json", {{"data", json::array()}}}}},
      {"500", {{"status", 500}}},
      {"no answer: a body over the cap", {{"status", 200}, {"bodyBytes", 100}}},
  };
  // Small enough to stop the 100-byte body of the last case, while the short bodies of the others
  // pass and fail for their own reasons.
  settings.maxJsonBodyBytes = 64;
  SetNetworkSettings(settings);
  for (const Case& c : cases) {
    fake.Route(kSearchPath, json::array({c.answer}));
    fake.Route("/api/v1/tones/created", json::array({c.answer}));
    EXPECT_EQ(Search("", 1, ""), json({{"error", "Tone3000 search failed."}})) << c.name;
    EXPECT_EQ(List("created", 1), json({{"error", "Tone3000 library could not be loaded."}}))
        << c.name;
  }
  // Unlike a 401 or 403, none of these failures costs the user the sign-in.
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "token");
}

TEST_F(Tone3000Catalogue, ARefusedTokenOnThePageEndsTheSignInButOnTheUserRequestItDoesNot) {
  const json expired = {{"requiresLogin", true}, {"error", "Tone3000 login expired."}};
  fake.Route(kSearchPath, json::array({{{"status", 401}}}));
  EXPECT_EQ(Search("", 1, ""), expired);
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "");
  // One path only: after a refused page the user is not asked for.
  EXPECT_EQ(
      Paths(),
      std::vector<std::string>{
          "/api/v1/tones/search?query=&page=1&page_size=25&sort=trending&gears=pedal&format=nam"});

  // The refusal emptied the store; without a new token the next call would answer with the login
  // request before reaching the server.
  Tone3000TokenStore::Save({"token", "", 0});
  fake.Route("/api/v1/tones/favorited", json::array({{{"status", 403}}}));
  EXPECT_EQ(List("favorited", 1), expired);
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "");

  Tone3000TokenStore::Save({"token", "", 0});
  fake.Route(kSearchPath, AlwaysReply({{"data", json::array()}}));
  // The page has already succeeded here, so a refusal of the user request only leaves out
  // currentUser.
  for (int status : {401, 403}) {
    fake.Route(kUserPath, json::array({{{"status", status}}}));
    const json answer = Search("", 1, "");
    EXPECT_FALSE(answer.contains("currentUser")) << status;
    EXPECT_FALSE(answer.contains("error")) << status;
    EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "token") << status;
  }
}

TEST_F(Tone3000Catalogue, TheCurrentUserIsThereOnlyWhenItsRequestSucceeds) {
  fake.Route(kSearchPath, AlwaysReply({{"data", json::array()}}));
  struct Case {
    const char* name;
    json answer;
    json currentUser;  // null: left out
  };
  // A 200 with an empty or unreadable body still gives a user, with empty strings, but an array
  // gives none. The number 5 becomes the text 5, and a profile nested under data is not looked
  // into.
  const Case cases[] = {
      {"a full profile",
       {{"status", 200}, {"json", {{"username", "ann"}, {"avatar_url", "a"}, {"url", "u"}}}},
       {{"username", "ann"}, {"avatarUrl", "a"}, {"url", "u"}}},
      {"an empty body",
       {{"status", 200}, {"body", ""}},
       {{"username", ""}, {"avatarUrl", ""}, {"url", ""}}},
      {"no JSON",
       {{"status", 200}, {"body", "oops"}},
       {{"username", ""}, {"avatarUrl", ""}, {"url", ""}}},
      {"empty strings and a number",
       {{"status", 200},
        {"json", {{"username", ""}, {"avatar_url", 5}, {"data", {{"username", "x"}}}}}},
       {{"username", ""}, {"avatarUrl", "5"}, {"url", ""}}},
      {"an array", {{"status", 200}, {"json", json::array()}}, nullptr},
      {"404", {{"status", 404}, {"json", {{"username", "ann"}}}}, nullptr},
      {"500", {{"status", 500}}, nullptr},
  };
  for (const Case& c : cases) {
    fake.Route(kUserPath, json::array({c.answer}));
    const json answer = Search("", 1, "");
    // Checks that the member is absent, which differs from a user whose fields are empty.
    if (c.currentUser.is_null()) {
      EXPECT_FALSE(answer.contains("currentUser")) << c.name;
    } else {
      EXPECT_EQ(answer["currentUser"], c.currentUser) << c.name;
    }
    EXPECT_EQ(answer["tones"], json::array()) << c.name;
  }
}

TEST_F(Tone3000Catalogue, APageStillRateLimitedAfterTheRetriesIsTheRateLimitAnswerAlone) {
  fake.Route(kSearchPath, json::array({{{"status", 429}, {"headers", {{"Retry-After", "1"}}}}}));
  // The whole answer is compared, so tones or a user beside the rate limit would fail.
  EXPECT_EQ(
      Search("", 1, ""),
      json({{"rateLimited", true},
            {"retryAfterSeconds", 1},
            {"error",
             "TONE3000 is receiving too many requests. Please wait a moment and try again."}}));
  // One first attempt and three retries of the page; no user request follows.
  EXPECT_EQ(fake.Log().size(), 4u);
  // 1 s of Retry-After for each of three retries.
  EXPECT_EQ(requestClock.Slept(), std::chrono::seconds(3));
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "token");
}

}  // namespace
