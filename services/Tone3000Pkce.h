#pragma once
// The random values and the proof key of the sign-in (authorization code with PKCE, S256).
// Any thread.

#include <string>

// A fresh version 4 UUID from the kernel's random source, as 32 lower-case hexadecimal
// digits without dashes. Throws std::system_error when no random bytes can be had.
std::string Uuid();

// The code challenge of a verifier: its SHA-256 digest in unpadded base64url (43 characters).
std::string CodeChallenge(const std::string& verifier);
