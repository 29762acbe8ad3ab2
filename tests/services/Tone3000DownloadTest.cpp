// Capture download against the fake service; every case ends by listing the temporary tree.
#include "services/Tone3000Folders.h"
#include "services/ToneMetadata.h"

#include "tests/services/Tone3000OnlineFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Downloads the captures of a tone from the fake server into a temporary folder and checks the
// answer, the files, their modes, the progress steps and the requests. Download blocks until the
// final answer while the progress callback records each step under a mutex, which lets a second
// thread wait for a certain step and cancel there. The files go into a new folder per download
// inside one shared folder. Tests compare the complete tree at the end: a success leaves exactly
// its own folder, while a failure or cancel leaves at most the empty shared one.
const char* const kRoot = "ZELK_Stompforge_Tone3000";
// The Ü shows whether the record file keeps UTF-8, and the two a2 models make architecture 2 the
// first listing tried.
const json kTone = {
    {"id", "t1"}, {"title", "Fuzz Ü"}, {"user", {{"username", "ann"}}}, {"a2_models_count", 2}};

// One progress call. done counts the captures dealt with and saved those written, so the two drift
// apart once a capture fails. The comparison is needed by the search in WaitForStep.
struct Step {
  int done, total, saved;
  std::string file;
  bool operator==(const Step&) const = default;
};
// Lets GoogleTest print a failed comparison as (1,2,1,Slow.nam) and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "(" << s.done << "," << s.total << "," << s.saved << "," << s.file << ")";
}

// Reads in binary, so the bytes are compared unchanged. A file that cannot be opened gives an
// empty string, so an expected text must not be empty if it is to prove that the file exists.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at a symbolic link itself and not at its target. The mask drops the file type and
// keeps the permission bits; 0 means that the path could not be read.
unsigned Mode(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class Tone3000DownloadTest : public Tone3000Online {
 protected:
  void SetUp() override {
    Tone3000Online::SetUp();
    fake.Route("/api/v1/tones/t1", json::array({OkAnswer(kTone)}));
  }

  // A model whose capture the fake serves at /files/<path> with the given answer.
  json Model(const std::string& id, const json& name, const std::string& path,
             const json& capture) {
    // Building a model also sets its route, so after fake.Clear the models have to be built again,
    // not only listed again.
    fake.Route("/files/" + path, json::array({capture}));
    json model = {{"id", id}, {"model_url", fake.Base() + "/files/" + path}};
    // A null leaves the member out, while an empty string is sent as an empty name; the service is
    // tested with both.
    if (!name.is_null()) model["name"] = name;
    return model;
  }
  json Capture(const std::string& body) { return {{"status", 200}, {"body", body}}; }
  void RouteModels(const std::vector<json>& models) {
    fake.Route(kModelsPath, json::array({OkAnswer({{"data", models}})}));
  }

  // Waits for the answer and records every progress step on the way. The steps add up over several
  // downloads of one test. The optional callback runs after the recording and may cancel or throw.
  json Download(const std::string& toneId, const std::string& architecture = "",
                const std::string& modelId = "", const std::string& downloadId = "d",
                Tone3000Progress also = {}) {
    return Await([&](Tone3000Callback callback) {
      service.Download(
          toneId, architecture, modelId, std::move(callback),
          [this, also](int done, int total, int saved, const std::string& file) {
            {
              // The steps are added by the service while another thread may be searching them in
              // WaitForStep.
              std::lock_guard<std::mutex> lock(mutex);
              steps.push_back({done, total, saved, file});
            }
            changed.notify_all();
            // Called with the mutex released, so a callback that throws or calls back into the
            // service does not hold up a waiting thread.
            if (also) also(done, total, saved, file);
          },
          downloadId);
    });
  }
  // The condition looks through all steps recorded so far, so one that came before the wait began
  // is found at once. After 20 s without it the result is false, and the test fails instead of
  // hanging.
  bool WaitForStep(const Step& step) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(
        lock, 20s, [&] { return std::find(steps.begin(), steps.end(), step) != steps.end(); });
  }
  // Keeps repeats and order, so retries of one capture show up as several equal paths.
  std::vector<std::string> CaptureRequests() {
    std::vector<std::string> paths;
    for (const std::string& path : Paths())
      if (path.starts_with("/files/")) paths.push_back(path);
    return paths;
  }
  std::vector<std::string> TempTree() { return Tree(temp.path().string()); }
  // The tree of a successful download: the shared folder, its one folder, those files.
  std::vector<std::string> OneFolder(const json& answer, std::vector<std::string> files) {
    // The name contains a time stamp that the test cannot foresee, so it is taken from the answer.
    const std::string folder =
        fs::path(answer["quickSetupNamFolder"].get<std::string>()).filename().string();
    std::vector<std::string> tree = {std::string(kRoot) + "/",
                                     std::string(kRoot) + "/" + folder + "/"};
    for (const std::string& file : files)
      tree.push_back(std::string(kRoot) + "/" + folder + "/" + file);
    // The folder name and the files are put together in the caller's order; sorting brings them
    // into the order of the tree they are compared with.
    std::sort(tree.begin(), tree.end());
    return tree;
  }

  // Guards steps; changed is signalled after each addition.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Step> steps;
};

TEST_F(Tone3000DownloadTest, FillsANewPrivateFolderWithTheRecordAndTheCapturesReportingProgress) {
  // One name without and one with the extension: Dirty.nam must not become Dirty.nam.nam.
  RouteModels({Model("m1", "Clean", "clean", Capture("clean bytes")),
               Model("m2", "Dirty.nam", "dirty", Capture("dirty bytes"))});
  const json answer = Download("t1");

  // Exactly four members, the ones checked below; an error beside them would make it five.
  ASSERT_EQ(answer.size(), 4u) << answer;
  const std::string folder = answer["quickSetupNamFolder"];
  // The stamp: milliseconds since the epoch (13 digits until the year 2286).
  const std::string prefix = temp.path().string() + "/" + kRoot + "/tone_t1_";
  // Asserted, because substr on a shorter folder name would throw.
  ASSERT_TRUE(folder.starts_with(prefix)) << folder;
  const std::string stamp = folder.substr(prefix.size());
  EXPECT_EQ(stamp.size(), 13u) << folder;
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << folder;
  EXPECT_EQ(answer["quickSetupFolderLabel"], "Tone3000 (2 models)");
  EXPECT_EQ(answer["modelCount"], 2);
  EXPECT_EQ(answer["tone3000"], ToneMetadata(kTone));
  // Two-blank indent, sorted members, UTF-8 kept, no final newline.
  EXPECT_EQ(
      ReadAll(fs::path(folder) / "tone3000.json"),
      "{\n  \"creator\": \"ann\",\n  \"creatorAvatarUrl\": \"\",\n  \"creatorUrl\": \"\",\n"
      "  \"description\": \"\",\n  \"format\": \"nam\",\n  \"gear\": \"\",\n  \"id\": \"t1\",\n"
      "  \"imageUrl\": \"\",\n  \"license\": \"\",\n  \"title\": \"Fuzz \xC3\x9C\",\n  \"url\": "
      "\"\"\n}");
  EXPECT_EQ(ReadAll(fs::path(folder) / "Clean.nam"), "clean bytes");
  EXPECT_EQ(ReadAll(fs::path(folder) / "Dirty.nam"), "dirty bytes");
  // Both folders are open to their owner alone.
  EXPECT_EQ(Mode(temp.path().string() + "/" + kRoot), 0700u);
  EXPECT_EQ(Mode(folder), 0700u);
  // Each capture reports twice: before its request with the old counts, and after it with the new
  // ones. The step with the empty name comes first and announces the total.
  EXPECT_EQ(steps, (std::vector<Step>{{0, 2, 0, ""},
                                      {0, 2, 0, "Clean.nam"},
                                      {1, 2, 1, "Clean.nam"},
                                      {1, 2, 1, "Dirty.nam"},
                                      {2, 2, 2, "Dirty.nam"}}));
  EXPECT_EQ(Paths(), (std::vector<std::string>{
                         "/api/v1/tones/t1",
                         "/api/v1/models?tone_id=t1&page=1&page_size=100&format=nam&architecture=2",
                         "/files/clean", "/files/dirty"}));
  // The token goes along with the capture requests too, not only with those for the tone and the
  // listing.
  for (const json& entry : fake.Log()) EXPECT_EQ(entry["bearer"], "token");
  EXPECT_EQ(TempTree(), OneFolder(answer, {"Clean.nam", "Dirty.nam", "tone3000.json"}));

  // Without TMPDIR the user's runtime folder holds the downloads.
  testsupport::TempFolder runtime;
  // From here on the fixture's folder is no longer the temporary one, so the second download must
  // turn up under runtime alone.
  unsetenv("TMPDIR");
  setenv("XDG_RUNTIME_DIR", runtime.path().string().c_str(), 1);
  const json second = Download("t1");
  EXPECT_TRUE(second["quickSetupNamFolder"].get<std::string>().starts_with(runtime.path().string() +
                                                                           "/" + kRoot + "/"));
  EXPECT_EQ(Tree(runtime.path().string()),
            OneFolder(second, {"Clean.nam", "Dirty.nam", "tone3000.json"}));
}

// A name taken from the service becomes a file name, so slashes and NUL bytes must not reach the
// file system, and two models of one name must not silently share a file.
TEST_F(Tone3000DownloadTest, CaptureNamesAreMadeSafeAndClashesGetTheModelId) {
  // The second Amp becomes Amp_b, and so does the third, which has the same id. Only a lower-case
  // .nam counts as the extension, hence x.NAM.nam. An empty and a missing name both become model,
  // the later one with its id added. The explicit length 7 keeps the NUL inside the string, which
  // would otherwise end at cut.
  RouteModels({
      Model("a", "Amp", "1", Capture("first amp")),
      Model("b", "Amp", "2", Capture("second amp")),
      Model("b", "Amp", "3", Capture("third amp")),
      Model("c", "x.NAM", "4", Capture("upper")),
      Model("d", "a/b", "5", Capture("slash")),
      Model("e", "", "6", Capture("empty name")),
      Model("f", nullptr, "7", Capture("no name")),
      {{"id", "g"}, {"name", "no url"}},
      Model("h/i", "Amp", "8", Capture("id with a slash")),
      Model("j", std::string("cut\0off", 7), "9", Capture("nul")),
  });
  const json answer = Download("t1");
  // Nine of the ten models have a link and are saved. They make only eight files, since the third
  // amp replaces the second.
  EXPECT_EQ(answer["modelCount"], 9);
  const fs::path folder = answer["quickSetupNamFolder"].get<std::string>();
  EXPECT_EQ(ReadAll(folder / "Amp.nam"), "first amp");
  // The later capture wins when both the name and the id are the same.
  EXPECT_EQ(ReadAll(folder / "Amp_b.nam"), "third amp");
  EXPECT_EQ(ReadAll(folder / "x.NAM.nam"), "upper");
  EXPECT_EQ(ReadAll(folder / "a_b.nam"), "slash");
  EXPECT_EQ(ReadAll(folder / "model.nam"), "empty name");
  EXPECT_EQ(ReadAll(folder / "model_f.nam"), "no name");
  EXPECT_EQ(ReadAll(folder / "Amp_h_i.nam"), "id with a slash");
  EXPECT_EQ(ReadAll(folder / "cut_off.nam"), "nul");
  // The model without a link has no progress of its own; clashes report the plain name.
  EXPECT_EQ(steps.back(), (Step{9, 10, 9, "cut_off.nam"}));
  // Step 0 is the announcement and each capture takes two, so step 5 is the start of the third
  // amp: two done, and the name still without its id.
  EXPECT_EQ(steps[5], (Step{2, 10, 2, "Amp.nam"}));
  EXPECT_EQ(TempTree(),
            OneFolder(answer, {"Amp.nam", "Amp_b.nam", "Amp_h_i.nam", "a_b.nam", "cut_off.nam",
                               "model.nam", "model_f.nam", "tone3000.json", "x.NAM.nam"}));
}

// Without a given architecture an empty listing leads to the next one: first the tone's own, then
// the other, then no filter at all.
TEST_F(Tone3000DownloadTest, ListingsTriedInTurnAndTheModelFilter) {
  const json model = Model("m", "M", "m", Capture("m"));
  // The answers are used in order, so only the third listing, the one without a filter, has a
  // model.
  fake.Route(kModelsPath,
             json::array({OkAnswer({{"data", json::array()}}), OkAnswer({{"data", json::array()}}),
                          OkAnswer({{"data", {model}}})}));
  const json third = Download("t1");
  EXPECT_EQ(third["modelCount"], 1);
  const std::string listing = "/api/v1/models?tone_id=t1&page=1&page_size=100&format=nam";
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/api/v1/tones/t1", listing + "&architecture=2",
                                               listing + "&architecture=1", listing, "/files/m"}));
  // Kept for the end, since this download's folder stays beside the later ones.
  const std::vector<std::string> firstTree = TempTree();

  fake.Clear();
  fake.Route("/api/v1/tones/t1", json::array({OkAnswer(kTone)}));
  RouteModels({Model("a", "A", "a", Capture("a")), Model("b", "B", "b", Capture("b")),
               Model("7", "C", "c", Capture("c"))});
  // A given architecture replaces the tone's 2 in the listing, and the model id picks one of the
  // three, so a single capture is requested.
  const json chosen = Download("t1", "1", "b");
  EXPECT_EQ(chosen["modelCount"], 1);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/api/v1/tones/t1", listing + "&architecture=1",
                                               "/files/b"}));

  // A model id that matches nothing is answered like an empty listing.
  EXPECT_EQ(Download("t1", "1", "zzz"),
            json({{"error", "Tone3000 returned no NAM models for this tone."}}));
  fake.Route(kModelsPath, json::array({OkAnswer({{"data", json::array()}})}));
  EXPECT_EQ(Download("t1"), json({{"error", "Tone3000 returned no NAM models for this tone."}}));

  // The tree at the end is that of both successful downloads together; the two that found no model
  // must add nothing to it.
  std::vector<std::string> expected = firstTree;
  for (const std::string& entry : OneFolder(chosen, {"B.nam", "tone3000.json"}))
    expected.push_back(entry);
  std::sort(expected.begin(), expected.end());
  // The shared folder is listed in both trees. unique removes only neighbours, hence the sort
  // before it.
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(TempTree(), expected);
}

TEST_F(Tone3000DownloadTest, ToneRequestFailuresAnswerBeforeAnyFolderExists) {
  struct Case {
    const char* name;
    json answer;
    json expected;
  };
  // An empty body is good enough for showing details but not for a download, which needs the id of
  // the tone. The 404 carries a complete tone and still fails on its status.
  const Case cases[] = {
      {"401", {{"status", 401}}, {{"requiresLogin", true}, {"error", "Tone3000 login expired."}}},
      {"404",
       {{"status", 404}, {"json", kTone}},
       {{"error", "Tone3000 tone details could not be loaded."}}},
      {"an array",
       OkAnswer(json::array({kTone})),
       {{"error", "Tone3000 tone details could not be loaded."}}},
      {"an empty body",
       {{"status", 200}, {"body", ""}},
       {{"error", "Tone3000 returned incomplete tone details."}}},
      {"no id",
       OkAnswer({{"title", "x"}}),
       {{"error", "Tone3000 returned incomplete tone details."}}},
  };
  for (const Case& c : cases) {
    // The 401 of the first case empties the store, and the other cases need a token to reach the
    // server.
    Tone3000TokenStore::Save({"token", "", 0});
    fake.Route("/api/v1/tones/t1", json::array({c.answer}));
    EXPECT_EQ(Download("t1"), c.expected) << c.name;
  }
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "token");
  Tone3000TokenStore::Clear();
  EXPECT_EQ(Download("t1"),
            json({{"requiresLogin", true}, {"error", "Please log in to Tone3000 first."}}));
  // No case got as far as the model listing.
  for (const std::string& path : Paths()) EXPECT_FALSE(path.starts_with(kModelsPath)) << path;
  // Not even the shared folder has been made at this point.
  EXPECT_EQ(TempTree(), std::vector<std::string>{});
}

TEST_F(Tone3000DownloadTest, ACancelDuringASlowCaptureEndsItAndLeavesNoFolder) {
  // The slow body would take 25 s whole.
  RouteModels(
      {Model("m1", "Quick", "quick", Capture("quick")),
       Model("m2", "Slow", "slow", {{"status", 200}, {"bodyBytes", 256 << 10}, {"dripMs", 100}})});
  // Written by the second thread and read only after the join, so it needs no lock. It stays zero
  // if the step never comes, and the time check below then fails.
  std::chrono::steady_clock::time_point canceledAt{};
  // Started before the download, because that call blocks this thread until the answer.
  std::thread canceler([&] {
    // The step shows the quick capture saved and the slow one about to start, so there is already
    // a file to clean up when the cancel comes.
    if (WaitForStep({1, 2, 1, "Slow.nam"})) {
      std::this_thread::sleep_for(300ms);  // inside the body
      canceledAt = std::chrono::steady_clock::now();
      service.CancelDownload("d7");
    }
  });
  const json answer = Download("t1", "", "", "d7");
  const auto answeredAt = std::chrono::steady_clock::now();
  // Has to come before canceledAt is read.
  canceler.join();
  EXPECT_EQ(answer, json({{"canceled", true}}));
  // Far less than the whole body would take, so the transfer was broken off and not waited for.
  EXPECT_LT(answeredAt - canceledAt, 3s);
  // The folder of the download is gone with the capture saved in it; the shared one stays.
  EXPECT_EQ(TempTree(), std::vector<std::string>{std::string(kRoot) + "/"});
}

// A rate limit ends the whole download, unlike a capture that merely fails and is skipped.
TEST_F(Tone3000DownloadTest, ARateLimitMidwayAnswersItAndLeavesNoFolder) {
  RouteModels({Model("m1", "One", "one", Capture("one")),
               Model("m2", "Two", "two", {{"status", 429}, {"headers", {{"Retry-After", "1"}}}}),
               Model("m3", "Three", "three", Capture("three"))});
  EXPECT_EQ(
      Download("t1"),
      json({{"rateLimited", true},
            {"retryAfterSeconds", 1},
            {"error",
             "TONE3000 is receiving too many requests. Please wait a moment and try again."}}));
  // The second capture is tried four times, and the third is never requested.
  EXPECT_EQ(CaptureRequests(), (std::vector<std::string>{"/files/one", "/files/two", "/files/two",
                                                         "/files/two", "/files/two"}));
  EXPECT_EQ(requestClock.Slept(), 3s);  // 1 s of Retry-After for each of three retries
  EXPECT_EQ(TempTree(), std::vector<std::string>{std::string(kRoot) + "/"});

  // A rate-limited model listing answers before any folder exists.
  fake.Route(kModelsPath, json::array({{{"status", 429}, {"headers", {{"Retry-After", "1"}}}}}));
  EXPECT_EQ(Download("t1")["rateLimited"], true);
  // The clock adds up over the test: 3 s from the download above and 3 s from the retries of the
  // listing.
  EXPECT_EQ(requestClock.Slept(), 6s);
  EXPECT_EQ(TempTree(), std::vector<std::string>{std::string(kRoot) + "/"});
}

TEST_F(Tone3000DownloadTest, OnlyWholeCapturesAreSavedAndNoneSavedLeavesNoFolder) {
  // The limit itself is still allowed: 101 bytes are refused, 100 are saved.
  settings.maxCaptureBodyBytes = 100;
  SetNetworkSettings(settings);
  // Four ways to fail: too large, broken off after 20 of 60 bytes, refused by status and empty.
  // The good one comes last, so it also shows that the failures before it do not stop the
  // download.
  RouteModels({Model("m1", "Over", "over", {{"status", 200}, {"bodyBytes", 101}}),
               Model("m2", "Cut", "cut",
                     {{"status", 200}, {"body", std::string(60, 'c')}, {"cutAfterBytes", 20}}),
               Model("m3", "Missing", "missing", {{"status", 404}, {"body", "not here"}}),
               Model("m4", "Empty", "empty", Capture("")),
               Model("m5", "Good", "good", {{"status", 200}, {"bodyBytes", 100}})});
  testing::internal::CaptureStderr();
  const json answer = Download("t1");
  EXPECT_EQ(answer["quickSetupFolderLabel"], "Tone3000 (1 models)");
  EXPECT_EQ(answer["modelCount"], 1);
  // All five are done but only one is saved.
  EXPECT_EQ(steps.back(), (Step{5, 5, 1, "Good.nam"}));
  EXPECT_EQ(ReadAll(fs::path(answer["quickSetupNamFolder"].get<std::string>()) / "Good.nam"),
            std::string(100, 'a'));
  // Also the expected tree after the second download, which saves nothing and must remove its own
  // folder without touching this one.
  const std::vector<std::string> kept = OneFolder(answer, {"Good.nam", "tone3000.json"});
  EXPECT_EQ(TempTree(), kept);

  RouteModels({Model("m1", "Over", "over", {{"status", 200}, {"bodyBytes", 101}}),
               Model("m2", "Cut", "cut",
                     {{"status", 200}, {"body", std::string(60, 'c')}, {"cutAfterBytes", 20}})});
  EXPECT_EQ(Download("t1"), json({{"error", "Tone3000 model download failed."}}));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(TempTree(), kept);
}

// The shared folder has a fixed name in a place others may write to, so whatever already stands
// there is examined before it is used.
TEST_F(Tone3000DownloadTest, TheSharedFolderMustBeOurOwnRealFolder) {
  RouteModels({Model("m1", "One", "one", Capture("one"))});
  const fs::path root = fs::path(temp.path().string()) / kRoot;
  const json refused = {{"error", "The temporary Tone3000 folder could not be created."}};

  const fs::path elsewhere = fs::path(home.path().string()) / "elsewhere";
  fs::create_directory(elsewhere);
  // A link to a real folder is refused even though it leads to a usable place; the tree marks it
  // with @, and its target stays empty.
  fs::create_symlink(elsewhere, root);
  EXPECT_EQ(Download("t1"), refused);
  EXPECT_EQ(Tree(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(TempTree(), std::vector<std::string>{std::string(kRoot) + "@"});
  fs::remove(root);

  // This link leads to nothing. Creating the folder through it would make the target appear in
  // elsewhere, which the check below rules out.
  fs::create_symlink(elsewhere / "planted", root);
  EXPECT_EQ(Download("t1"), refused);
  EXPECT_EQ(Tree(elsewhere), std::vector<std::string>{});
  fs::remove(root);

  // The stream is a temporary and closes at the end of the statement, so the file exists before
  // the download starts.
  std::ofstream(root) << "a file";
  EXPECT_EQ(Download("t1"), refused);
  EXPECT_EQ(TempTree(), std::vector<std::string>{kRoot});
  fs::remove(root);

  // Its parents are never made.
  setenv("TMPDIR", (temp.path().string() + "/missing/tmp").c_str(), 1);
  // With the parent folder missing the download is refused instead of making the whole path.
  EXPECT_EQ(Download("t1"), refused);
  EXPECT_EQ(TempTree(), std::vector<std::string>{});
  setenv("TMPDIR", temp.path().string().c_str(), 1);

  // Only root can hand a folder to another owner, so this part depends on who runs the test.
  if (::geteuid() == 0) {
    fs::create_directory(root);
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    ::chmod(root.c_str(), 0777);
    EXPECT_EQ(Download("t1"), refused);
    EXPECT_EQ(TempTree(), std::vector<std::string>{std::string(kRoot) + "/"});
    // The foreign folder is left with its mode: the owner is checked before anything is changed.
    EXPECT_EQ(Mode(root), 0777u);
    fs::remove(root);
  } else {
    std::cout << "not root: another owner's folder is not tried\n";
  }

  // Our own folder is taken, its mode tightened.
  fs::create_directory(root);
  ::chmod(root.c_str(), 0755);
  // An existing folder of our own is used although its mode was too open, and the mode is then
  // narrowed from 0755 to 0700.
  const json answer = Download("t1");
  EXPECT_EQ(answer["modelCount"], 1);
  EXPECT_EQ(Mode(root), 0700u);
  EXPECT_EQ(TempTree(), OneFolder(answer, {"One.nam", "tone3000.json"}));
  // One request over the entire test: each refusal came before a capture was fetched.
  EXPECT_EQ(CaptureRequests(), std::vector<std::string>{"/files/one"});
}

TEST_F(Tone3000DownloadTest, EveryDownloadGetsAFolderNoOtherHas) {
  const fs::path parent = temp.path().string();
  // The plain name is tried first, then numbers from 2 upwards. The file x-3 counts as taken just
  // like a folder, which makes the next result x-4.
  EXPECT_EQ(MakeNewFolder(parent, "x"), parent / "x");
  EXPECT_EQ(MakeNewFolder(parent, "x"), parent / "x-2");
  std::ofstream(parent / "x-3") << "a file";
  EXPECT_EQ(MakeNewFolder(parent, "x"), parent / "x-4");
  // A missing parent gives an empty path; no number could help there, and the parent is not made.
  EXPECT_EQ(MakeNewFolder(parent / "missing", "x"), fs::path());
  EXPECT_EQ(Mode(parent / "x-2"), 0700u);
  EXPECT_EQ(TempTree(), (std::vector<std::string>{"x-2/", "x-3", "x-4/", "x/"}));
  // Clears the temporary folder again, since the count at the end covers everything in it.
  for (const char* name : {"x", "x-2", "x-3", "x-4"}) fs::remove(parent / name);

  // Two downloads of one tone at once: two folders, each whole.
  RouteModels({Model("m1", "One", "one", Capture("one"))});
  std::vector<std::future<json>> answers;
  for (int i = 0; i < 2; ++i) {
    // A promise cannot be copied. Held by a shared pointer, it leaves the callback copyable and
    // lives until the answer is set.
    auto promise = std::make_shared<std::promise<json>>();
    answers.push_back(promise->get_future());
    // Called directly, because the fixture's Download would wait for the first answer before the
    // second could start. Each download has its own id.
    service.Download(
        "t1", "", "", [promise](json answer) { promise->set_value(std::move(answer)); }, {},
        std::to_string(i));
  }
  std::vector<std::string> folders;
  for (auto& answer : answers) {
    // Asserted, because get on a future that is not ready would block without a limit.
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    const json result = answer.get();
    folders.push_back(result["quickSetupNamFolder"]);
    EXPECT_EQ(ReadAll(fs::path(folders.back()) / "One.nam"), "one");
  }
  // Both may start within the same millisecond and so want the same name; they must still end up
  // apart.
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_EQ(TempTree().size(), 7u);  // the shared folder, two folders, two files in each
}

// Covers the ways out other than a plain failure: an exception, a cancel at the last moment and a
// shutdown.
TEST_F(Tone3000DownloadTest, AnythingButASuccessfulAnswerLeavesNoFolder) {
  RouteModels(
      {Model("m1", "One", "one", Capture("one")),
       Model("m2", "Slow", "slow", {{"status", 200}, {"bodyBytes", 65536}, {"dripMs", 100}})});
  const std::vector<std::string> onlyRoot = {std::string(kRoot) + "/"};

  // An exception escaping the worker once the folder exists.
  testing::internal::CaptureStderr();
  // The exception leaves the progress callback on its first call. It must come back as an error
  // answer carrying its text, and the folder must go.
  const json thrown = Download("t1", "", "m1", "d", [](int, int, int, const std::string&) {
    throw std::runtime_error("progress broke");
  });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(thrown, json({{"error", "Tone3000 response error: progress broke"}}));
  EXPECT_EQ(TempTree(), onlyRoot);

  // A cancel after the last capture turns the success into a cancel.
  const json late =
      Download("t1", "", "m1", "late", [this](int done, int total, int, const std::string&) {
        // The model filter leaves one capture, so done equals total only after it has been saved.
        // The cancel therefore comes when nothing is left to fetch.
        if (done == total) service.CancelDownload("late");
      });
  EXPECT_EQ(late, json({{"canceled", true}}));
  EXPECT_EQ(TempTree(), onlyRoot);

  // A shutdown during a capture: no answer at all, and no folder.
  std::atomic<int> answered{0};
  steps.clear();
  // Not through the fixture's Download, which would wait for an answer that never comes.
  service.Download(
      "t1", "", "m2", [&answered](json) { ++answered; },
      [this](int done, int total, int saved, const std::string& file) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          steps.push_back({done, total, saved, file});
        }
        changed.notify_all();
      },
      "s");
  // This step is reported before the capture is complete, so the shutdown falls into the slow
  // body.
  ASSERT_TRUE(WaitForStep({0, 1, 0, "Slow.nam"}));
  service.Shutdown();
  // Read right after Shutdown returns, so by then the download must have ended without its
  // callback and its folder must be gone.
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(TempTree(), onlyRoot);
}

}  // namespace
