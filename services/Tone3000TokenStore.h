#pragma once
// The user's TONE3000 sign-in, kept in memory only for the life of the process, and the
// access token the catalogue and download workers send, refreshed when close to expiry.

#include <filesystem>
#include <string>

struct Tone3000Tokens {
  std::string accessToken;   // empty: not signed in
  std::string refreshToken;  // empty when the service gave none
  // Milliseconds since the Unix epoch; 0 or less: unknown, the token counts as not expiring.
  double expiresAt = 0;
};

class Tone3000TokenStore {
 public:
  Tone3000TokenStore() = delete;
  // A copy of the record. The first call of the process first removes token keys of the
  // older settings layout from the settings files. Any thread; takes the settings mutex
  // on that first call, so never call it from inside a settings update.
  static Tone3000Tokens Load();
  static void Save(const Tone3000Tokens& tokens);
  static void Clear();
};

// An access token good for at least another minute, refreshed through the token endpoint
// when needed (one refresh at a time across threads); while the sign-in is not proven gone
// a failed refresh gives the stored token until it expires. "" means: sign in. Blocking;
// service worker threads only.
std::string StoredToken();

// The clean-up of older token keys: the program folder's and the default program
// folder's "settings.json". Run once, by the first Load.
void ScrubLegacyTokens();
// Rewrites the file without the older token keys; leaves a file without them untouched.
void ScrubFile(const std::filesystem::path& settingsFile);
