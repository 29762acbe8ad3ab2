// Tone details against the fake service.
#include "services/ToneMetadata.h"

#include "tests/services/Tone3000OnlineFixture.h"

namespace {

using nlohmann::json;

// Fetches the details of one tone through the service and checks the record and model list it
// builds from two kinds of request: one for the tone, then one for each page of its models. The
// tone's answer steers the second part, since its architecture becomes both the filter of the
// listing and the fallback for models that name none. Tests route both paths, call Details, which
// returns the answer given to the callback, and then read the log. Failures of the tone request
// end the call, while failures of a later model page keep what has come.
class Tone3000DetailsTest : public Tone3000Online {
 protected:
  json Details(const std::string& toneId) {
    return Await([&](Tone3000Callback callback) { service.Details(toneId, std::move(callback)); });
  }
  // Leaves out the tone request, so a size here is the number of listing requests, retries
  // included.
  std::vector<std::string> ModelPaths() {
    std::vector<std::string> paths;
    for (const std::string& path : Paths())
      if (path.starts_with(kModelsPath)) paths.push_back(path);
    return paths;
  }
};

// The id contains a blank to show that it is encoded both in the path of the tone and in the query
// of the listing.
TEST_F(Tone3000DetailsTest, ToneAndModelsWithTheTonesArchitectureAsFilterAndFallback) {
  const json tone = {
      {"id", "t 1"}, {"title", "Fuzz"}, {"a2_models_count", 2}, {"user", {{"username", "ann"}}}};
  fake.Route("/api/v1/tones/t%201", json::array({OkAnswer(tone)}));
  fake.Route(
      kModelsPath,
      json::array({OkAnswer({{"data",
                              {{{"id", 7}, {"name", "Clean"}},
                               {{"id", "m2"}, {"name", nullptr}, {"architecture_version", "1"}},
                               {{"architecture_version", nullptr}}}}})}));
  const json answer = Details("t 1");
  // The expected record is the plain metadata plus two members taken from the model counts:
  // a2_models_count of 2 gives architecture 2 and modelCount 2.
  json record = ToneMetadata(tone);
  record["architecture"] = "2";
  record["modelCount"] = 2;
  // A model's own architecture wins over the tone's, as for m2. A missing or null name becomes
  // Model, and a model without an id is kept with an empty one, where the catalogue would drop
  // such a tone.
  EXPECT_EQ(answer, json({{"tone", record},
                          {"models",
                           {{{"id", "7"}, {"name", "Clean"}, {"architecture", "2"}},
                            {{"id", "m2"}, {"name", "Model"}, {"architecture", "1"}},
                            {{"id", ""}, {"name", "Model"}, {"architecture", "2"}}}}}));
  EXPECT_EQ(Paths(),
            (std::vector<std::string>{
                "/api/v1/tones/t%201",
                "/api/v1/models?tone_id=t%201&page=1&page_size=100&format=nam&architecture=2"}));
  for (const json& entry : fake.Log()) EXPECT_EQ(entry["bearer"], "token");
}

// models_count gives a number but no architecture, so the listing carries no filter and the models
// get an empty one.
TEST_F(Tone3000DetailsTest, AToneWithoutArchitectureIsListedUnfilteredAndAnEmptyListIsAnError) {
  fake.Route("/api/v1/tones/t2", json::array({OkAnswer({{"id", "t2"}, {"models_count", 4}})}));
  fake.Route(kModelsPath, json::array({OkAnswer({{"data", {{{"id", "a"}, {"name", "A"}}}}})}));
  const json answer = Details("t2");
  EXPECT_EQ(answer["tone"]["architecture"], "");
  EXPECT_EQ(answer["tone"]["modelCount"], 4);
  EXPECT_EQ(answer["models"], json({{{"id", "a"}, {"name", "A"}, {"architecture", ""}}}));
  EXPECT_EQ(ModelPaths(),
            std::vector<std::string>{"/api/v1/models?tone_id=t2&page=1&page_size=100&format=nam"});

  // An empty tone body is a record of fallbacks; no models then is an error beside it.
  fake.Route("/api/v1/tones/t3", json::array({{{"status", 200}, {"body", ""}}}));
  fake.Route(kModelsPath, json::array({OkAnswer({{"data", json::array()}})}));
  const json none = Details("t3");
  EXPECT_EQ(none["tone"]["title"], "(Untitled)");
  EXPECT_EQ(none["models"], json::array());
  EXPECT_EQ(none["error"], "No compatible NAM models were found for this tone.");
}

// page1 claims three pages and the second one fails, so the third is never asked for.
TEST_F(Tone3000DetailsTest, AFailingPageEndsTheListingQuietlyAndARateLimitedOneKeepsWhatCame) {
  const json page1 = OkAnswer({{"data", {{{"id", "p1"}}}}, {"total_pages", 3}});
  fake.Route("/api/v1/tones/t", json::array({OkAnswer({{"id", "t"}, {"a1_models_count", 1}})}));
  fake.Route(kModelsPath, json::array({page1, {{"status", 500}}}));
  const json answer = Details("t");
  EXPECT_EQ(answer["models"], json({{{"id", "p1"}, {"name", "Model"}, {"architecture", "1"}}}));
  // One model came, so the list is not empty and the failure goes unreported.
  EXPECT_FALSE(answer.contains("error"));
  // Two requests: the 500 is not retried, in contrast to the 429 below.
  ASSERT_EQ(ModelPaths().size(), 2u);
  EXPECT_EQ(ModelPaths()[1],
            "/api/v1/models?tone_id=t&page=2&page_size=100&format=nam&architecture=1");

  // Starts a new log, so that the count of five below covers the second run alone.
  fake.Clear();
  fake.Route("/api/v1/tones/t", json::array({OkAnswer({{"id", "t"}, {"a1_models_count", 1}})}));
  fake.Route(kModelsPath,
             json::array({page1, {{"status", 429}, {"headers", {{"Retry-After", "1"}}}}}));
  const json limited = Details("t");
  // The rate limit is reported beside the tone and the first page, not in place of them.
  EXPECT_EQ(limited["models"], answer["models"]);
  EXPECT_EQ(limited["tone"]["id"], "t");
  EXPECT_EQ(limited["rateLimited"], true);
  EXPECT_EQ(limited["retryAfterSeconds"], 1);
  EXPECT_EQ(limited["error"],
            "TONE3000 is receiving too many requests. Please wait a moment and try again.");
  EXPECT_EQ(ModelPaths().size(), 5u);  // one page, then four attempts of the second
  // 1 s of Retry-After for each of three retries.
  EXPECT_EQ(requestClock.Slept(), std::chrono::seconds(3));
}

TEST_F(Tone3000DetailsTest, AListingStopsAfterFiftyPagesWhateverTheReplyClaims) {
  // 51 requests: the window of 90 a minute holds them without a wait.
  fake.Route("/api/v1/tones/t", json::array({OkAnswer({{"id", "t"}})}));
  // The first page claims an enormous number of pages, the later ones 60, as the last answer
  // repeats. Both lie above the limit of 50, so it is the limit that ends the loop.
  fake.Route(kModelsPath,
             json::array({OkAnswer({{"data", {{{"id", "m"}}}}, {"total_pages", 1e300}}),
                          OkAnswer({{"data", {{{"id", "m"}}}}, {"total_pages", 60}})}));
  const json answer = Details("t");
  EXPECT_EQ(answer["models"].size(), 50u);
  EXPECT_EQ(ModelPaths().size(), 50u);
  EXPECT_EQ(ModelPaths().back(), "/api/v1/models?tone_id=t&page=50&page_size=100&format=nam");
  // 50 listings and one tone request stay below the 90, so the service never had to wait.
  EXPECT_EQ(requestClock.Slept(), std::chrono::seconds(0));
}

// Only a 401 or 403 ends the sign-in. The 404 carries a usable tone body to show that the status
// decides, not the body.
TEST_F(Tone3000DetailsTest, ToneRequestOutcomes) {
  struct Case {
    const char* name;
    json answer;
    json expected;
    bool signedIn;
  };
  const json unloaded = {{"error", "Tone3000 tone details could not be loaded."}};
  const json expired = {{"requiresLogin", true}, {"error", "Tone3000 login expired."}};
  const Case cases[] = {
      {"401", {{"status", 401}}, expired, false},
      {"403", {{"status", 403}}, expired, false},
      {"404", {{"status", 404}, {"json", {{"id", "t"}}}}, unloaded, true},
      {"an array", OkAnswer(json::array({{{"id", "t"}}})), unloaded, true},
      {"no answer: over the cap", {{"status", 200}, {"bodyBytes", 100}}, unloaded, true},
  };
  // Lets the 100-byte body of the last case run into the cap.
  settings.maxJsonBodyBytes = 64;
  SetNetworkSettings(settings);
  for (const Case& c : cases) {
    // The first two cases empty the store, so each case starts with a token of its own.
    Tone3000TokenStore::Save({"token", "", 0});
    fake.Clear();
    fake.Route("/api/v1/tones/t", json::array({c.answer}));
    EXPECT_EQ(Details("t"), c.expected) << c.name;
    EXPECT_EQ(Tone3000TokenStore::Load().accessToken, c.signedIn ? "token" : "") << c.name;
    // Without a tone there is no architecture to filter by, and no listing is tried.
    EXPECT_TRUE(ModelPaths().empty()) << c.name;
  }
  Tone3000TokenStore::Clear();
  fake.Clear();
  EXPECT_EQ(Details("t"),
            json({{"requiresLogin", true}, {"error", "Please log in to Tone3000 first."}}));
  // The missing token is noticed before a request goes out.
  EXPECT_TRUE(fake.Log().empty());
}

}  // namespace
