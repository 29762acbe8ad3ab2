// The sign-in worker: the authorization page in the panel, the code through the loopback
// listener, and the code exchange. Codes, states and tokens stay in this worker and the
// token store; none is ever written to a log.
#include "services/NetworkSettings.h"
#include "services/PlatformDialogs.h"
#include "services/RequestFlags.h"
#include "services/SignInListener.h"
#include "services/SignInPanel.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Pkce.h"
#include "services/Tone3000Request.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace {

using nlohmann::json;

// Takes the socket back unless Shutdown already did; whoever takes it closes it.
void CloseListener(Tone3000Service::Impl& state, int fd) {
  int expected = fd;
  if (state.listenSocket.compare_exchange_strong(expected, -1)) close(fd);
}

double SignInNowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

std::string AuthorizationUrl(const NetworkSettings& settings, const std::string& redirect,
                             const std::string& challenge, const std::string& state, bool select) {
  std::string url = settings.apiBase +
                    "/api/v1/oauth/authorize?client_id=" + Encode(settings.clientId) +
                    "&redirect_uri=" + Encode(redirect) +
                    "&response_type=code&code_challenge=" + Encode(challenge) +
                    "&code_challenge_method=S256&state=" + Encode(state) + "&menubar=true";
  if (select) url += "&prompt=select_tone&gears=pedal&format=nam&preview=true";
  return url;
}

// Serves callback connections until one carries the state, the time of all rounds runs
// out, the panel is closed or the sign-in is stopped or canceled. "" unless a matching
// request came. Other connections get the page and cost nothing: any local program can
// connect, and must not be able to end the sign-in early.
std::string WaitForCallback(Tone3000Service::Impl& state, const SignInPanel& panel, int fd,
                            const std::string& expectedState, const NetworkSettings& settings) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(settings.signInRoundMs) * settings.signInRounds;
  for (;;) {
    if (state.shutdown.load() || state.cancelAuth.load()) return "";
    if (!panel.isOpen(&state.shutdown)) {
      state.cancelAuth.store(true);
      return "";
    }
    const long leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (leftMs <= 0) return "";
    std::string request = ServeSignInCallback(fd, std::min(leftMs, settings.signInRoundMs));
    if (!request.empty() && QueryValue(request, "state") == expectedState) return request;
  }
}

void SaveSignIn(const json& answer) {
  Tone3000Tokens tokens;
  tokens.accessToken = StringValue(answer, "access_token", "");
  tokens.refreshToken = StringValue(answer, "refresh_token", "");
  const double expiresIn = NumberValue(answer, "expires_in", 0);
  tokens.expiresAt = expiresIn > 0 ? expiresIn * 1000 + SignInNowMs() : 0;
  Tone3000TokenStore::Save(tokens);
}

void RunSignIn(Tone3000Service::Impl& state, bool select, const SignInPanel& panel,
               const Tone3000Answer& answer) {
  // A cancellation of the sign-in also ends its code exchange.
  gOperationCanceled = &state.cancelAuth;
  const NetworkSettings settings = CurrentNetworkSettings();

  int port = 0;
  ListenerFailure failure = ListenerFailure::None;
  const int fd = OpenSignInListener(settings.callbackPort, port, failure);
  if (fd < 0) {
    answer({{"error", failure == ListenerFailure::Socket
                          ? "Could not create the Tone3000 callback."
                          : "Could not open the Tone3000 callback port."}});
    return;
  }
  // Another sign-in still listening keeps its socket; this one gives up as if the port were
  // taken (which it is, on the fixed port).
  int none = -1;
  if (!state.listenSocket.compare_exchange_strong(none, fd)) {
    close(fd);
    answer({{"error", "Could not open the Tone3000 callback port."}});
    return;
  }

  const std::string verifier = Uuid() + Uuid();
  const std::string expectedState = Uuid();
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port);
  const std::string url =
      AuthorizationUrl(settings, redirect, CodeChallenge(verifier), expectedState, select);
  if (!panel.open(url, "Tone3000 Login", &state.shutdown)) {
    CloseListener(state, fd);
    answer({{"error", "Could not open Tone3000 login."}});
    return;
  }

  const std::string request = WaitForCallback(state, panel, fd, expectedState, settings);
  CloseListener(state, fd);
  panel.close();

  if (state.shutdown.load()) return;
  if (state.cancelAuth.load()) {
    answer({{"canceled", true}});
    return;
  }
  const bool canceledByUser = QueryValue(request, "canceled") == "true";
  const std::string code = QueryValue(request, "code");
  if (canceledByUser && code.empty()) {
    answer({{"canceled", true}});
    return;
  }
  if (code.empty() || QueryValue(request, "state") != expectedState) {
    answer({{"error", "Tone3000 login was canceled or timed out."}});
    return;
  }

  const HttpResult result = Request(
      settings.apiBase + "/api/v1/oauth/token", "POST", "",
      "grant_type=authorization_code&code=" + Encode(code) + "&code_verifier=" + Encode(verifier) +
          "&redirect_uri=" + Encode(redirect) + "&client_id=" + Encode(settings.clientId),
      "application/x-www-form-urlencoded");
  const json tokens = Json(result);
  json failed = json::object();
  if (HandleRateLimit(result, failed)) {
    answer(failed);
    return;
  }
  if (result.status < 200 || result.status > 299 ||
      StringValue(tokens, "access_token", "").empty()) {
    answer({{"error", "Could not complete Tone3000 login."}});
    return;
  }
  SaveSignIn(tokens);

  json signedIn = {{"tone3000Status", "Logged in"}, {"tone3000LoginLabel", "Re-login"}};
  if (select) {
    const std::string tone = QueryValue(request, "tone_id");
    if (canceledByUser)
      signedIn["canceled"] = true;
    else if (!tone.empty())
      signedIn["tone3000SelectedToneId"] = tone;
    else
      signedIn["error"] = "No Tone3000 tone was selected.";
  }
  answer(signedIn);
}

}  // namespace

void Tone3000Service::Login(Tone3000Callback callback) {
  Authorize(false, std::move(callback), ProgramSignInPanel());
}

void Tone3000Service::Select(Tone3000Callback callback) {
  Authorize(true, std::move(callback), ProgramSignInPanel());
}

void Tone3000Service::Authorize(bool select, Tone3000Callback callback, SignInPanel panel) {
  impl_->cancelAuth.store(false);
  Impl& state = *impl_;
  impl_->Run([&state, select, panel = std::move(panel)](
                 const Tone3000Answer& answer) { RunSignIn(state, select, panel, answer); },
             std::move(callback), "");
}

void Tone3000Service::CancelAuthorization() {
  impl_->cancelAuth.store(true);
  PlatformDialogs::CloseEmbeddedBrowser();
}
