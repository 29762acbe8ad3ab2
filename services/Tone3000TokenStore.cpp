/*
 * Keeps the process's one token record and hands workers an access token from it, renewing that
 * token over the network when it is about to expire. StoredToken judges a copy from Load first and
 * takes the refresh lock only when the copy won't do; it then reads the record again before
 * RefreshLocked sends a request. The lock order is refresh mutex, then token mutex, and the token
 * mutex is held just for a copy or an assignment. The first Load also removes older token keys
 * from the settings files before it takes the token mutex.
 */
#include "services/Tone3000TokenStore.h"

#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "services/NetworkSettings.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Request.h"

#include <chrono>
#include <mutex>
#include <system_error>

namespace {

const char* const kLegacyKeys[] = {"tone3000AccessToken", "tone3000RefreshToken",
                                   "tone3000ExpiresAt", "tone3000LoggedInAt"};
// A token with 59 seconds left is refreshed, one with 61 seconds is returned as it is, which
// leaves the caller time to use it.
constexpr double kRefreshMarginMs = 60000;

// Guards gTokens. It is not held during a request, so a sign-in or disconnect need not wait for a
// slow refresh.
std::mutex gTokenMutex;
Tone3000Tokens gTokens;
std::once_flag gLegacyScrubbed;

// Held for a whole refresh, so workers that need one at once send one request.
std::mutex& RefreshMutex() {
  static std::mutex mutex;
  return mutex;
}

double StoreNowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// An expiry of 0 or less passes with any margin. An expiry exactly at the margin counts as too
// late.
bool IsUsable(const Tone3000Tokens& tokens, double marginMs) {
  return !tokens.accessToken.empty() &&
         (tokens.expiresAt <= 0 || tokens.expiresAt > StoreNowMs() + marginMs);
}

// True for a 400 answer that proves the refresh token is gone. Any other shape of a 400
// is an ordinary failure, not an error of ours.
bool IsInvalidGrant(const HttpResult& result) {
  if (result.status != 400) return false;
  const nlohmann::json answer = Json(result);
  if (!answer.is_object()) return false;
  const auto error = answer.find("error");
  return error != answer.end() && error->is_string() && *error == "invalid_grant";
}

// The caller holds the refresh mutex but must not hold gTokenMutex: Load, Save and Clear lock it
// here, and it is not recursive.
std::string RefreshLocked(const Tone3000Tokens& old) {
  const NetworkSettings settings = CurrentNetworkSettings();
  const HttpResult result =
      Request(settings.apiBase + "/api/v1/oauth/token", "POST", "",
              "grant_type=refresh_token&refresh_token=" + Encode(old.refreshToken) +
                  "&client_id=" + Encode(settings.clientId),
              "application/x-www-form-urlencoded");
  const nlohmann::json answer = Json(result);
  std::string accessToken;
  // The presence test must come before the index, since a const JSON object may not be indexed by
  // a key it lacks, and the type test before get, which throws for other types.
  if (answer.is_object() && answer.contains("access_token") && answer["access_token"].is_string())
    accessToken = answer["access_token"].get<std::string>();

  if (result.status >= 200 && result.status <= 299 && !accessToken.empty()) {
    Tone3000Tokens fresh;
    fresh.accessToken = accessToken;
    // An answer may leave out the refresh token. The old one is then kept, because storing an
    // empty one would make the next expiry end the sign-in.
    fresh.refreshToken = answer.contains("refresh_token") && answer["refresh_token"].is_string()
                             ? answer["refresh_token"].get<std::string>()
                             : old.refreshToken;
    // The answer counts in seconds and the record in milliseconds: 3600 becomes now plus
    // 3,600,000. A missing or non-positive value leaves 0, an unknown expiry.
    if (answer.contains("expires_in") && answer["expires_in"].is_number() &&
        answer["expires_in"].get<double>() > 0)
      fresh.expiresAt = answer["expires_in"].get<double>() * 1000 + StoreNowMs();
    // If Clear ran before this Load, the current record is empty, so the caller gets "" and the
    // refreshed tokens are dropped.
    const Tone3000Tokens current = Tone3000TokenStore::Load();
    // A sign-in or disconnect during the refresh is newer than what the refresh brought.
    if (current.refreshToken != old.refreshToken) return current.accessToken;
    Tone3000TokenStore::Save(fresh);
    return fresh.accessToken;
  }
  if (IsInvalidGrant(result)) {
    Tone3000TokenStore::Clear();
    return "";
  }
  // No margin here: a token with 30 seconds left sent StoredToken to refresh, yet still serves
  // when that refresh fails.
  if (!old.accessToken.empty() && (old.expiresAt <= 0 || old.expiresAt > StoreNowMs()))
    return old.accessToken;
  return "";
}

// The error code form does not throw. A failed comparison, such as for a missing folder, counts as
// different, which costs at most a second look at the same file.
bool IsSameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return !error && same;
}

}  // namespace

// Threads that arrive during the clean-up wait for it to finish. The clean-up must therefore never
// call Load itself, as that would wait on its own end.
Tone3000Tokens Tone3000TokenStore::Load() {
  // Before the token mutex: the clean-up takes the settings mutex.
  std::call_once(gLegacyScrubbed, ScrubLegacyTokens);
  std::lock_guard<std::mutex> lock(gTokenMutex);
  return gTokens;
}

void Tone3000TokenStore::Save(const Tone3000Tokens& tokens) {
  std::lock_guard<std::mutex> lock(gTokenMutex);
  gTokens = tokens;
}

void Tone3000TokenStore::Clear() {
  std::lock_guard<std::mutex> lock(gTokenMutex);
  gTokens = Tone3000Tokens{};
}

std::string StoredToken() {
  Tone3000Tokens tokens = Tone3000TokenStore::Load();
  if (IsUsable(tokens, kRefreshMarginMs)) return tokens.accessToken;
  if (tokens.refreshToken.empty()) return "";

  // A worker that waited here may find the tokens its predecessor saved and return without a
  // request. The copy taken before the wait may hold a refresh token that has since been replaced.
  std::lock_guard<std::mutex> lock(RefreshMutex());
  tokens = Tone3000TokenStore::Load();
  if (IsUsable(tokens, kRefreshMarginMs)) return tokens.accessToken;
  if (tokens.refreshToken.empty()) return "";
  return RefreshLocked(tokens);
}

// Reading first avoids rewriting a file that has nothing to remove. A key counts even if its value
// is null, and a document that is no object has none.
void ScrubFile(const std::filesystem::path& settingsFile) {
  const nlohmann::json settings = SettingsStore::Read(settingsFile);
  bool hasLegacyKey = false;
  for (const char* key : kLegacyKeys) hasLegacyKey = hasLegacyKey || settings.contains(key);
  if (!hasLegacyKey) return;
  // A failed rewrite is not retried: the keys are harmless, only stale.
  SettingsStore::Update(settingsFile, [](nlohmann::json& document) {
    for (const char* key : kLegacyKeys) document.erase(key);
  });
}

void ScrubLegacyTokens() {
  const std::filesystem::path programFolder = PedalRepository::ProgramFolder();
  const std::filesystem::path defaultFolder = PedalRepository::DefaultProgramFolder();
  ScrubFile(programFolder / "settings.json");
  if (!IsSameFolder(programFolder, defaultFolder)) ScrubFile(defaultFolder / "settings.json");
}
