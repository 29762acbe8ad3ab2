#pragma once
// What the catalogue, details and download workers share: the GET every one of them sends,
// the sign-in answers, the paging of the service's replies and the model listing.

#include "services/Tone3000Request.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// A model listing stops here whatever "total_pages" claims: details cannot be canceled,
// and the rate window is shared by the whole program.
inline constexpr int kMaxModelPages = 50;

// The API base followed by path.
std::string ApiUrl(const std::string& path);
// GET with the token, an empty body and content type "application/json".
HttpResult ApiGet(const std::string& url, const std::string& token,
                  RequestBodyLimit limit = RequestBodyLimit::Json);
inline bool IsSuccess(int status) {
  return status >= 200 && status <= 299;
}

nlohmann::json PleaseLogInAnswer();
// Forgets the sign-in, which the service refused, and says so.
nlohmann::json LoginExpiredAnswer();
inline bool IsLoginRefused(int status) {
  return status == 401 || status == 403;
}

// The reply's "data" array, or null when the reply is no object or has none.
const nlohmann::json* DataArray(const nlohmann::json& reply);
// "total_pages" of a reply: 1 when absent or below 2. A member that is neither a number nor a
// boolean throws the JSON library's type error.
int TotalPages(const nlohmann::json& reply);

// Appends the "data" elements of every page of the tone's NAM models (filtered by
// architecture unless it is empty) to models. A page that fails ends the listing quietly;
// false when one answered HTTP 429, whose result is then left in rateLimited.
bool ListModels(const std::string& toneId, const std::string& architecture,
                const std::string& token, std::vector<nlohmann::json>& models,
                HttpResult& rateLimited);
