#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding).

extern const char util_base64_alphabet[];

// Writes the base64 text of len bytes and a terminating zero; out must hold
// 4 * ceil(len / 3) + 1 characters.
void util_base64encode(const unsigned char* in, char* out, int len);

// Decodes into at most maxLen bytes and returns how many were written. Decoding stops at the
// first character outside the alphabet (padding, white space, the terminating zero) or when
// out is full; nothing is written when maxLen is below 1.
int util_base64decode(const char* in, unsigned char* out, int maxLen);
