/*
 * Sends authorized GETs and reads the reply shape that the tone workers have in common. HTTP
 * failures come back as a status in HttpResult, and callers turn them into answers for the page.
 * ListModels joins these pieces into a loop over pages.
 */
#include "services/Tone3000Api.h"

#include "services/NetworkSettings.h"
#include "services/RequestFlags.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000TokenStore.h"
#include "services/ToneMetadata.h"

std::string ApiUrl(const std::string& path) {
  return CurrentNetworkSettings().apiBase + path;
}

HttpResult ApiGet(const std::string& url, const std::string& token, RequestBodyLimit limit) {
  return Request(url, "GET", token, "", "application/json", limit);
}

nlohmann::json PleaseLogInAnswer() {
  return {{"requiresLogin", true}, {"error", "Please log in to Tone3000 first."}};
}

nlohmann::json LoginExpiredAnswer() {
  Tone3000TokenStore::Clear();
  return {{"requiresLogin", true}, {"error", "Tone3000 login expired."}};
}

// The pointer leads into reply, so it is valid only while reply lives unchanged.
const nlohmann::json* DataArray(const nlohmann::json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto data = reply.find("data");
  return data != reply.end() && data->is_array() ? &*data : nullptr;
}

int TotalPages(const nlohmann::json& reply) {
  const auto member = reply.find("total_pages");
  const int pages = member != reply.end() ? ClampedInt(*member) : 1;
  return pages < 2 ? 1 : pages;
}

bool ListModels(const std::string& toneId, const std::string& architecture,
                const std::string& token, std::vector<nlohmann::json>& models,
                HttpResult& rateLimited) {
  int totalPages = 1;
  // The first reply sets the real bound: with "total_pages" 3 the loop asks for pages 1 to 3, with
  // 80 it stops after page 50.
  for (int page = 1; page <= totalPages && page <= kMaxModelPages; ++page) {
    // Giving up returns true like a normal end, with the models gathered so far; false is kept for
    // the rate limit.
    if (IsRequestGivenUp()) return true;
    std::string path = "/api/v1/models?tone_id=" + Encode(toneId) +
                       "&page=" + std::to_string(page) + "&page_size=100&format=nam";
    if (!architecture.empty()) path += "&architecture=" + Encode(architecture);
    HttpResult result = ApiGet(ApiUrl(path), token);
    if (result.status == 429) {
      rateLimited = std::move(result);
      return false;
    }
    const nlohmann::json reply = Json(result);
    const nlohmann::json* data = DataArray(reply);
    if (!IsSuccess(result.status) || data == nullptr) return true;
    models.insert(models.end(), data->begin(), data->end());
    totalPages = TotalPages(reply);
  }
  return true;
}
