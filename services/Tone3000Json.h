#pragma once
// Lenient readers of TONE3000 answers and the URL encoding of request parts. Pure
// functions; any thread; none throws.

#include "services/Tone3000Request.h"

#include <nlohmann/json.hpp>

#include <string>

// The body as JSON: an empty or unparsable body gives an empty object.
nlohmann::json Json(const HttpResult& result);

// A string member as it is; an integer in decimal; a floating number with six decimals in
// any locale (1.5 gives "1.500000"); anything else, or no object, gives the fallback.
std::string StringValue(const nlohmann::json& value, const char* member, std::string fallback);

// A number member, or a string read as a decimal number from its start; else the fallback.
double NumberValue(const nlohmann::json& value, const char* member, double fallback);

inline constexpr const char* kRateLimitedText =
    "TONE3000 is receiving too many requests. Please wait a moment and try again.";

// An HTTP 429 becomes "rateLimited", "retryAfterSeconds" and "error" in answer (true);
// any other status leaves it alone (false).
bool HandleRateLimit(const HttpResult& result, nlohmann::json& answer);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string Encode(const std::string& text);

// %XX becomes its byte, "+" stays. A malformed escape or a result that is not UTF-8
// gives "".
std::string Decode(const std::string& text);
