// The sign-in: proof key, callback query, loopback listener and the worker against the fake
// service, with a stand-in for the browser panel that follows the authorization page.
#include "services/HttpTransport.h"
#include "services/NetworkSettings.h"
#include "services/SignInListener.h"
#include "services/SignInPanel.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Pkce.h"
#include "services/Tone3000Request.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"

#include "tests/services/Answers.h"
#include "tests/services/FakeClock.h"
#include "tests/services/FakeTone3000.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The full answer of a successful sign-in. Tests compare whole JSON values, so an extra key such
// as "canceled" or "error" makes the comparison fail; the selection cases copy this value and add
// their key.
const json kSignedIn = {{"tone3000Status", "Logged in"}, {"tone3000LoginLabel", "Re-login"}};

// The challenge is the SHA-256 of the verifier in unpadded base64url: 32 bytes of digest give 43
// characters, with "-" and "_" in place of "+" and "/", so it can stand in a query unescaped.
TEST(SignInProofKey, ChallengeOfTheRfcVerifierIsItsKnownValue) {
  EXPECT_EQ(CodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The identifier has no hyphens, so the positions checked below count hex digits only.
TEST(SignInProofKey, UuidIsVersionFourInLowerCaseHexAndFresh) {
  const std::string a = Uuid();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // 8 + 4 digits come before the version digit, which puts it at index 12.
  EXPECT_EQ(a[12], '4');
  // The variant digit follows 8 + 4 + 4 digits. Its top two bits are 10, which leaves the values 8
  // to b.
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
  EXPECT_NE(a, Uuid());
}

// QueryValue reads only as far as the request line goes and gives "" for a name that is absent, so
// a caller can't tell an absent value from an empty one.
TEST(SignInQuery, ValuesComeFromTheRequestLineOnly) {
  struct Case {
    const char* request;
    const char* name;
    const char* value;
  };
  // Names and values are percent-decoded, but "+" stays a plus sign and doesn't become a space.
  // The first of two equal names wins, a line without its HTTP version is still read, and a query
  // inside a header such as Referer is ignored.
  const Case cases[] = {
      {"GET /?code=abc&state=s1 HTTP/1.1\r\n", "code", "abc"},
      {"GET /?code=abc&state=s1 HTTP/1.1\r\n", "state", "s1"},
      {"GET /cb?x=1?code=2 HTTP/1.1", "x", "1?code=2"},  // the first "?" starts the query
      {"GET /?flag&code=1 HTTP/1.1", "flag", ""},
      {"GET /?code=first&code=second HTTP/1.1", "code", "first"},
      {"GET /?state=a%2Db HTTP/1.1", "state", "a-b"},
      {"GET /?tone_id=1+2 HTTP/1.1", "tone_id", "1+2"},
      {"GET /?%63ode=x HTTP/1.1", "code", "x"},
      {"GET /?code=x HTTP/1.1", "state", ""},
      {"GET / HTTP/1.1\r\nReferer: http://x/?code=leak\r\n\r\n", "code", ""},
      {"GET /?code=abc", "code", "abc"},
      {"", "code", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QueryValue(c.request, c.name), c.value) << c.request << " / " << c.name;
}

// --- helpers talking plain HTTP over loopback sockets

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A failed attempt must not leak its descriptor. Tests also use the -1 as proof that nobody
    // listens on the port any more.
    close(fd);
    return -1;
  }
  return fd;
}

// Writes the pieces with a pause between them and reads the reply to its end.
std::string Exchange(int port, const std::vector<std::string>& pieces) {
  const int fd = Connect(port);
  // An empty result stands for a refused connection as well as for an empty reply; the timeout
  // test uses it to notice that the listener is gone.
  if (fd < 0) return "";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The pause makes it likely that the reader gets the pieces in separate reads instead of
    // joined in one.
    if (i > 0) std::this_thread::sleep_for(200ms);
    // The listener may close while a piece is still being sent. MSG_NOSIGNAL turns the SIGPIPE
    // that would end the test process into an error, and what was already answered is still read
    // below.
    if (send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) < 0) break;
  }
  std::string reply;
  char buffer[4096];
  // Ends when the peer closes (0) or on an error (-1). There is no timeout, so the peer has to
  // close the connection for this to return.
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
  close(fd);
  return reply;
}

// The port named by the redirect address of an authorization URL.
int CallbackPort(const std::string& authorizationUrl) {
  // QueryValue wants a request line, hence the "GET " in front. It also decodes the address, so
  // "%3A" has become the ":" that the next line searches for.
  const std::string redirect = QueryValue("GET " + authorizationUrl, "redirect_uri");
  return std::atoi(redirect.substr(redirect.rfind(':') + 1).c_str());
}

// What a browser does with the authorization page: asks the fake for it (on its plain
// port) and returns the path and query its redirect sends the browser to.
std::string FollowAuthorization(int fakePlainPort, const std::string& url) {
  // Keeps the path and query only: the scheme, host and port of the URL are dropped because the
  // request goes to the fake's plain port instead.
  const std::size_t path = url.find("/api/");
  const std::string reply =
      Exchange(fakePlainPort, {"GET " + url.substr(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
  const std::size_t at = reply.find("Location: ");
  if (at == std::string::npos) return "";
  // 10 is the length of "Location: "; the value runs to the end of that header line.
  const std::string location = reply.substr(at + 10, reply.find("\r\n", at) - at - 10);
  return location.substr(location.find('/', std::string("http://").size()));
}

std::string CallbackRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Stands in for the embedded browser: opens at once, runs the visit on a thread of its own.
class StandInPanel {
 public:
  // Destroying a std::thread that is still joinable would end the program, and the visit uses
  // members of this object.
  ~StandInPanel() { EndVisit(); }
  // Waits for the visit to end; what it wrote may be read afterwards.
  void EndVisit() {
    // A test may have waited already; the destructor's second call then does nothing.
    if (visitor_.joinable()) visitor_.join();
  }
  // By default the visit does nothing, which leaves the sign-in waiting until something else ends
  // it.
  std::function<void(const std::string& url)> visit = [](const std::string&) {};
  bool canOpen = true;
  // Atomic because the service asks for it while a test may change it. Setting it to false from a
  // test plays a user who closes the window.
  std::atomic<bool> isShowing{false};
  std::atomic<int> closes{0};
  Tone3000Service::Impl* service = nullptr;  // for the descriptor check at opening

  // Gives the service its three functions: open, is it showing, close. They capture this object,
  // so it has to outlive the sign-in it was passed to.
  SignInPanel Panel() {
    return {[this](const std::string& url, const std::string& title, const std::atomic<bool>*) {
              std::lock_guard<std::mutex> lock(mutex_);
              // Recorded before canOpen is looked at, so an empty Url() proves that the service
              // never tried to open the panel.
              url_ = url;
              title_ = title;
              if (service) {
                // The listener has to exist before the panel opens, or a fast browser could call
                // back to a closed port. A descriptor of -1 here leaves the flag false.
                const int fd = service->listenSocket.load();
                isCloseOnExec_ = fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
              }
              if (!canOpen) return false;
              // Set before returning, so that the service's first look doesn't take the panel for
              // one the user has closed.
              isShowing = true;
              // The visit needs a thread of its own because it waits for replies from the
              // listener, which the service serves only after this function has returned. The url
              // is captured by copy, since the reference is good only during the call.
              visitor_ = std::thread([this, url] { visit(url); });
              changed_.notify_all();
              return true;
            },
            [this](const std::atomic<bool>*) { return isShowing.load(); },
            [this] {
              // Counted so that tests can check that the service closes the panel, also after the
              // user has closed it.
              ++closes;
              isShowing = false;
            }};
  }
  bool WaitOpened() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a panel that opened before the wait began; the limit turns a panel that
    // never opens into a failed test instead of a hang.
    return changed_.wait_for(lock, 10s, [&] { return !url_.empty(); });
  }
  std::string Url() {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
  }
  std::string Title() {
    std::lock_guard<std::mutex> lock(mutex_);
    return title_;
  }
  bool IsListenerCloseOnExec() {
    std::lock_guard<std::mutex> lock(mutex_);
    return isCloseOnExec_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string url_;
  std::string title_;
  bool isCloseOnExec_ = false;
  std::thread visitor_;
};

// Runs a real service against the fake one. Authorize opens the listener and then the panel; the
// panel's visit gets the redirect from the fake and takes it to the listener; the service
// exchanges the code at the token endpoint, stores the tokens and answers the callback. The order
// of the members matters, since they are destroyed from the last to the first.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the token store is used, so that the test works in its temporary folder.
    testsupport::UseHome(home.path());
    settings = fake.Settings();
    // The space and the slash show whether the id is escaped: it has to appear as
    // "client%20id%2F1".
    settings.clientId = "client id/1";
    // Port 0 lets the system pick a free one. Tests learn the real port from the redirect address
    // in the authorization URL.
    settings.callbackPort = 0;
    SetNetworkSettings(settings);
    Tone3000TokenStore::Clear();
    panel.service = &service.State();
  }
  // The answers and the panel are declared after the service and so are destroyed before it.
  // Shutting down here ends a sign-in that could still call them.
  void TearDown() override { service.Shutdown(); }

  // The browser's usual visit: the authorization page, then its redirect to the listener.
  void FollowAndCallBack(const std::string& url) {
    // The fake's redirect carries the state of this URL, so the listener accepts the request made
    // from it.
    const std::string target = FollowAuthorization(fake.PlainPort(), url);
    pageAnswers.push_back(Exchange(CallbackPort(url), {CallbackRequest(target)}));
  }
  json TokenRequests() {
    json requests = json::array();
    // The visit to the authorization page goes to the same fake, so the log is filtered down to
    // the token endpoint.
    for (const json& entry : fake.Log())
      if (entry["path"] == "/api/v1/oauth/token") requests.push_back(entry);
    return requests;
  }

  testsupport::TempFolder home;
  FakeTone3000 fake;
  NetworkSettings settings;
  // The token requests' retry delays on a fake clock; before the service, which uses them.
  FakeClock requestClock;
  RequestRateLimiter requestWindow;
  // Real HTTP to the fake, but with retry delays counted on the fake clock, so a test can check
  // them without sitting through them.
  ScopedRequestEnvironment requestEnvironment{{SystemHttpTransport(), requestClock, requestWindow}};
  // Before the panel, so that the panel's visit has ended before it goes.
  std::vector<std::string> pageAnswers;  // written by the panel's visit, read after it ends
  Tone3000Service service;
  StandInPanel panel;
  Answers answers;
};

TEST_F(SignIn, TheCodeOfTheRedirectIsExchangedWithTheVerifierAndSaved) {
  panel.visit = [&](const std::string& url) { FollowAndCallBack(url); };
  service.Authorize(false, answers.Callback(), panel.Panel());
  EXPECT_EQ(answers.Next(), kSignedIn);

  const std::string url = panel.Url();
  // rfind with position 0 can match only at the start, which makes this a prefix test. The port
  // after the last "%3A" differs from run to run and is left out.
  EXPECT_EQ(url.rfind(fake.Base() + "/api/v1/oauth/authorize?client_id=client%20id%2F1"
                                    "&redirect_uri=http%3A%2F%2F127.0.0.1%3A",
                      0),
            0u)
      << url;
  EXPECT_NE(url.find("&response_type=code&code_challenge="), std::string::npos);
  EXPECT_NE(url.find("&code_challenge_method=S256&state="), std::string::npos);
  // "&menubar=true" has 13 characters, so it must be the end of the URL.
  EXPECT_EQ(url.substr(url.size() - 13), "&menubar=true");
  EXPECT_EQ(panel.Title(), "Tone3000 Login");
  EXPECT_TRUE(panel.IsListenerCloseOnExec());
  EXPECT_EQ(panel.closes.load(), 1);
  EXPECT_EQ(service.State().listenSocket.load(), -1);

  const json requests = TokenRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["contentType"], "application/x-www-form-urlencoded");
  // The exchange is proved by the code and its verifier, and no access token exists yet, so no
  // bearer token may be sent.
  EXPECT_TRUE(requests[0]["bearer"].is_null());
  const Tone3000Tokens tokens = Tone3000TokenStore::Load();
  EXPECT_EQ(tokens.accessToken, "access-code-1");
  EXPECT_EQ(tokens.refreshToken, "refresh-code-1");
  // Expiry is kept in milliseconds since the epoch: one hour is 3600000. The minute of tolerance
  // below covers the time between the exchange and this line.
  const double inAnHour =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) +
      3600000;
  EXPECT_NEAR(tokens.expiresAt, inAnHour, 60000);
  // pageAnswers has no lock. The service's answer can arrive before the visit has stored the page,
  // so the thread has to be joined before the list is read.
  panel.EndVisit();
  ASSERT_EQ(pageAnswers.size(), 1u);
  EXPECT_EQ(pageAnswers[0],
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
            "<html><body style='background:#151617;color:#eee;font-family:sans-serif;"
            "padding:32px'><h2>Stompforge</h2><p>Login complete. You can close this "
            "window.</p></body></html>");
}

TEST_F(SignIn, LoginAndSelectOpenTheProgramsPanelAndCannotOpenWithoutOne) {
  // The program's panel is global and its functions point into this fixture. The destructor takes
  // it away even when an assertion leaves the test early.
  struct Restore {
    ~Restore() { SetProgramSignInPanel({}); }
  } restore;
  // A program without a window has none.
  service.Login(answers.Callback());
  EXPECT_EQ(answers.Next(), json({{"error", "Could not open Tone3000 login."}}));
  service.Select(answers.Callback());
  EXPECT_EQ(answers.Next(), json({{"error", "Could not open Tone3000 login."}}));

  panel.visit = [&](const std::string& url) { FollowAndCallBack(url); };
  SetProgramSignInPanel(panel.Panel());
  service.Login(answers.Callback());
  EXPECT_EQ(answers.Next(), kSignedIn);
}

TEST_F(SignIn, AWrongStateGetsThePageAndTheWaitGoesOn) {
  panel.visit = [&](const std::string& url) {
    // The forged request gets the same page as a real one, so the sender can't tell that its state
    // was refused.
    pageAnswers.push_back(
        Exchange(CallbackPort(url), {CallbackRequest("/?code=forged&state=wrong")}));
    FollowAndCallBack(url);
  };
  service.Authorize(false, answers.Callback(), panel.Panel());
  EXPECT_EQ(answers.Next(), kSignedIn);
  panel.EndVisit();
  ASSERT_EQ(pageAnswers.size(), 2u);
  EXPECT_NE(pageAnswers[0].find("Login complete."), std::string::npos);
  // One request in total: the forged code was never sent to the token endpoint.
  EXPECT_EQ(TokenRequests().size(), 1u);
}

TEST_F(SignIn, OtherLocalConnectionsGetThePageAndNeitherEndNorShortenTheWait) {
  // More connections than the wait has rounds, before the browser's own.
  const std::vector<std::string> others = {
      CallbackRequest("/?code=forged&state=wrong"), CallbackRequest("/?code=c"),
      CallbackRequest("/favicon.ico"), "POST / HTTP/1.1\r\n\r\n", "garbage\r\n"};
  panel.visit = [&](const std::string& url) {
    const int port = CallbackPort(url);
    // 300 connections go through the five kinds 60 times each. Each one must be served, and none
    // may use up a round of the wait.
    for (int i = 0; i < 300; ++i) {
      const std::string reply = Exchange(port, {others[i % others.size()]});
      if (reply.find("Login complete.") == std::string::npos) {
        // Recorded in place of the final page, so that the check after the sign-in fails and
        // prints which connection went wrong.
        pageAnswers.push_back("connection " + std::to_string(i) + " got no page");
        return;
      }
    }
    FollowAndCallBack(url);
  };
  service.Authorize(false, answers.Callback(), panel.Panel());
  // A longer limit than usual, because the 300 exchanges come before the browser's callback.
  EXPECT_EQ(answers.Next(60s), kSignedIn);
  panel.EndVisit();
  ASSERT_EQ(pageAnswers.size(), 1u);
  EXPECT_NE(pageAnswers[0].find("Login complete."), std::string::npos) << pageAnswers[0];
  EXPECT_EQ(TokenRequests().size(), 1u);
}

TEST_F(SignIn, ARequestLineInTwoWritesIsReadWhole) {
  panel.visit = [&](const std::string& url) {
    const std::string request = CallbackRequest(FollowAuthorization(fake.PlainPort(), url));
    // Cuts inside the name: the first write ends in "sta" and the second begins with "te=". A
    // listener that acted on the first read alone would find no state and keep waiting.
    const std::size_t half = request.find("state=") + 3;
    pageAnswers.push_back(
        Exchange(CallbackPort(url), {request.substr(0, half), request.substr(half)}));
  };
  service.Authorize(false, answers.Callback(), panel.Panel());
  EXPECT_EQ(answers.Next(), kSignedIn);
}

TEST_F(SignIn, TheRedirectDecidesTheAnswerOfSignInAndSelection) {
  struct Case {
    bool select;
    const char* extra;  // appended to the redirect's query
    json answer;
  };
  // A canceled selection that still brought a code is both signed in and canceled, so it has the
  // keys of both.
  json canceledSelection = kSignedIn;
  canceledSelection["canceled"] = true;
  json selected = kSignedIn;
  selected["tone3000SelectedToneId"] = "42";
  json noTone = kSignedIn;
  noTone["error"] = "No Tone3000 tone was selected.";
  const Case cases[] = {
      {false, "&canceled=true", kSignedIn},
      {true, "&canceled=true", canceledSelection},
      {true, "&tone_id=42", selected},
      {true, "", noTone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extra) + (c.select ? " select" : " login"));
    // Without this, tokens left by the previous case would satisfy the check that this one stored
    // its own.
    Tone3000TokenStore::Clear();
    fake.AuthorizeExtra(c.extra);
    StandInPanel standIn;
    standIn.visit = [&](const std::string& url) {
      const std::string target = FollowAuthorization(fake.PlainPort(), url);
      Exchange(CallbackPort(url), {CallbackRequest(target)});
    };
    Answers caseAnswers;
    service.Authorize(c.select, caseAnswers.Callback(), standIn.Panel());
    EXPECT_EQ(caseAnswers.Next(), c.answer);
    // The redirect carries a code in all four cases, so the tokens are stored even when the
    // selection was canceled or named no tone.
    EXPECT_FALSE(Tone3000TokenStore::Load().accessToken.empty());
    const std::string suffix = "&prompt=select_tone&gears=pedal&format=nam&preview=true";
    // Compares two truth values: the selection parameters must be there for a selection and must
    // be absent for a plain login.
    EXPECT_EQ(standIn.Url().find(suffix) != std::string::npos, c.select);
  }
}

TEST_F(SignIn, CanceledWithoutACodeAnswersCanceled) {
  panel.visit = [&](const std::string& url) {
    // The state is copied from the URL because a cancellation counts only when its state matches.
    const std::string state = QueryValue("GET " + url, "state");
    Exchange(CallbackPort(url), {CallbackRequest("/?canceled=true&state=" + state)});
  };
  service.Authorize(true, answers.Callback(), panel.Panel());
  EXPECT_EQ(answers.Next(), json({{"canceled", true}}));
  // Without a code there is nothing to exchange.
  EXPECT_TRUE(TokenRequests().empty());
}

TEST_F(SignIn, ClosingThePanelOrCancelingAnswersCanceledWithinAboutASecond) {
  for (const bool isClosedByUser : {true, false}) {
    SCOPED_TRACE(isClosedByUser ? "panel closed" : "canceled");
    StandInPanel standIn;
    Answers caseAnswers;
    service.Authorize(false, caseAnswers.Callback(), standIn.Panel());
    // Makes sure the sign-in has reached its panel before it is ended, so both cases interrupt the
    // wait and not the start.
    ASSERT_TRUE(standIn.WaitOpened());
    const auto start = std::chrono::steady_clock::now();
    if (isClosedByUser)
      standIn.isShowing = false;
    else
      service.CancelAuthorization();
    EXPECT_EQ(caseAnswers.Next(), json({{"canceled", true}}));
    // Leaves room above the one second of the title for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_GE(standIn.closes.load(), 1);
  }
}

TEST_F(SignIn, ListenerPanelAndExchangeFailuresGiveTheirAnswers) {
  // A port that is taken.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  // The address was bound with port 0; this reads back the port the system chose, so that the
  // service can be pointed at it.
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  NetworkSettings busy = settings;
  busy.callbackPort = ntohs(address.sin_port);
  SetNetworkSettings(busy);
  {
    StandInPanel standIn;
    Answers caseAnswers;
    service.Authorize(false, caseAnswers.Callback(), standIn.Panel());
    EXPECT_EQ(caseAnswers.Next(), json({{"error", "Could not open the Tone3000 callback port."}}));
    // The listener is opened first, so when that fails no panel may appear.
    EXPECT_TRUE(standIn.Url().empty());
  }
  close(taken);
  SetNetworkSettings(settings);

  // A panel that does not open.
  {
    StandInPanel standIn;
    standIn.canOpen = false;
    Answers caseAnswers;
    service.Authorize(false, caseAnswers.Callback(), standIn.Panel());
    EXPECT_EQ(caseAnswers.Next(), json({{"error", "Could not open Tone3000 login."}}));
    // The listener was already open when the panel refused, so this path has to close it again.
    EXPECT_EQ(service.State().listenSocket.load(), -1);
  }

  // Token endpoint failures.
  struct Case {
    json route;
    json answer;
  };
  // The answers are: a rate limit, which passes its delay on to the caller; a server error; and a
  // success without an access token, which counts as a failure.
  const Case cases[] = {
      {{{"status", 429}, {"headers", {{"Retry-After", "1"}}}},
       {{"error", kRateLimitedText}, {"rateLimited", true}, {"retryAfterSeconds", 1}}},
      {{{"status", 500}, {"body", "down"}}, {{"error", "Could not complete Tone3000 login."}}},
      {{{"status", 200}, {"json", {{"refresh_token", "r"}}}},
       {{"error", "Could not complete Tone3000 login."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route.dump());
    fake.Route("/api/v1/oauth/token", json::array({c.route}));
    StandInPanel standIn;
    // Goes straight to the listener with a made-up code; the routed answer doesn't depend on it.
    standIn.visit = [&](const std::string& url) {
      Exchange(CallbackPort(url),
               {CallbackRequest("/?code=c&state=" + QueryValue("GET " + url, "state"))});
    };
    Answers caseAnswers;
    service.Authorize(false, caseAnswers.Callback(), standIn.Panel());
    EXPECT_EQ(caseAnswers.Next(), c.answer);
    EXPECT_TRUE(Tone3000TokenStore::Load().accessToken.empty());
  }
  // The sum over all cases, so it also shows that the other two failures added no delay.
  EXPECT_EQ(requestClock.Slept(), 3s);  // 1 s of Retry-After for each of three retries
}

TEST_F(SignIn, NoMatchingCallbackWithinTheTimeOfTheRoundsTimesOut) {
  NetworkSettings short_ = settings;
  // Three rounds of 200 ms make a wait of 600 ms, well under the 3 s allowed below.
  short_.signInRounds = 3;
  short_.signInRoundMs = 200;
  SetNetworkSettings(short_);
  // Connections keep coming until the listener is gone: they do not stretch the wait.
  panel.visit = [&](const std::string& url) {
    // A limit for the visitor itself, so that its thread ends even if the listener never closes.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end &&
           !Exchange(CallbackPort(url), {CallbackRequest("/?code=c&state=other")}).empty()) {
    }
  };
  const auto start = std::chrono::steady_clock::now();
  service.Authorize(false, answers.Callback(), panel.Panel());
  EXPECT_EQ(answers.Next(), json({{"error", "Tone3000 login was canceled or timed out."}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(SignIn, ASecondSignInWhileTheFirstListensGivesUpAndLeavesNoSocketOpen) {
  StandInPanel first;
  StandInPanel second;
  Answers firstAnswers;
  Answers secondAnswers;
  // No visit is set, so this sign-in keeps listening while the second one tries.
  service.Authorize(false, firstAnswers.Callback(), first.Panel());
  ASSERT_TRUE(first.WaitOpened());
  const int listening = service.State().listenSocket.load();
  ASSERT_GE(listening, 0);
  service.Authorize(false, secondAnswers.Callback(), second.Panel());
  // The callback port is 0, so a free port could have been found; the refusal comes from the first
  // sign-in still listening.
  EXPECT_EQ(secondAnswers.Next(), json({{"error", "Could not open the Tone3000 callback port."}}));
  EXPECT_TRUE(second.Url().empty());
  // The losing sign-in must not overwrite or close the descriptor of the first, which the
  // cancellation below depends on.
  EXPECT_EQ(service.State().listenSocket.load(), listening);

  service.CancelAuthorization();
  EXPECT_EQ(firstAnswers.Next(), json({{"canceled", true}}));
  EXPECT_EQ(service.State().listenSocket.load(), -1);
  EXPECT_EQ(Connect(CallbackPort(first.Url())), -1);
}

TEST_F(SignIn, ShutdownDuringTheWaitIsSilentAndClosesTheSocket) {
  service.Authorize(false, answers.Callback(), panel.Panel());
  ASSERT_TRUE(panel.WaitOpened());
  const int port = CallbackPort(panel.Url());
  const auto start = std::chrono::steady_clock::now();
  // TearDown calls this again, so a second shutdown has to be harmless.
  service.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(service.State().listenSocket.load(), -1);
  EXPECT_EQ(Connect(port), -1);
  // Gives an answer sent late the time to arrive before the count is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(answers.Count(), 0u);
}

// Calls the listener's functions directly, without a service, and plays the client on a second
// thread because serving blocks.
TEST(SignInListener, ServesAConnectionThatSendsNothingOrTooMuch) {
  int port = 0;
  // Starts as a failure so that the check for None proves the call has set it.
  ListenerFailure failure = ListenerFailure::Bind;
  const int fd = OpenSignInListener(0, port, failure);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(failure, ListenerFailure::None);
  EXPECT_GT(port, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // Nothing readable: the page still goes out, within the one-second limit.
  std::string reply;
  std::thread silent([&] {
    const int client = Connect(port);
    char buffer[512];
    for (ssize_t got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, got);
    close(client);
  });
  const auto start = std::chrono::steady_clock::now();
  // 5000 ms is the wait for a connection. Once one is accepted, a silent client is given about a
  // second and the result is an empty request.
  EXPECT_EQ(ServeSignInCallback(fd, 5000), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  // reply belongs to the other thread until it has been joined.
  silent.join();
  EXPECT_NE(reply.find("Login complete."), std::string::npos);

  // A line without an end: at most 8191 bytes are taken.
  std::thread flood([&] { Exchange(port, {"GET /?" + std::string(20000, 'a')}); });
  // The request is longer than 20000 bytes, so the size is set by the limit and not by what was
  // sent. The line is cut there and returned, not refused.
  EXPECT_EQ(ServeSignInCallback(fd, 5000).size(), 8191u);
  flood.join();

  EXPECT_EQ(ServeSignInCallback(fd, 50), "");  // no connection
  close(fd);
}

}  // namespace
