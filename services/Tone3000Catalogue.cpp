// Catalogue search and the signed-in user's library lists.
#include "services/Tone3000Api.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"
#include "services/ToneMetadata.h"

#include <set>

namespace {

constexpr const char* kPageSize = "25";

// What sets one listing apart from another: the path with its query, the error text, and the keys
// ToneSummary gets for the downloads. The span does not own its keys, so the array behind it must
// outlive the request.
struct CataloguePage {
  std::string path;
  std::string failedText;
  std::span<const char* const> downloadKeys;
};

// The user's public profile when the user request succeeds; anything else leaves it out.
void AddCurrentUser(const std::string& token, nlohmann::json& answer) {
  const HttpResult result = ApiGet(ApiUrl("/api/v1/user"), token);
  const nlohmann::json user = Json(result);
  if (!IsSuccess(result.status) || !user.is_object()) return;
  answer["currentUser"] = {{"username", StringValue(user, "username", "")},
                           {"avatarUrl", StringValue(user, "avatar_url", "")},
                           {"url", StringValue(user, "url", "")}};
}

// The page, the user and the paging members; every outcome one answer.
nlohmann::json FetchPage(const CataloguePage& request, const std::string& token, int page) {
  const HttpResult result = ApiGet(ApiUrl(request.path), token);
  const nlohmann::json reply = Json(result);
  // The order of the checks matters: a refused sign-in and a rate limit have answers of their own,
  // and would otherwise end in the general failure text below.
  if (IsLoginRefused(result.status)) return LoginExpiredAnswer();
  nlohmann::json answer = nlohmann::json::object();
  if (HandleRateLimit(result, answer)) return answer;
  const nlohmann::json* data = DataArray(reply);
  // Past this line reply is known to be an object with a "data" array, which the lookups further
  // down build on.
  if (!IsSuccess(result.status) || data == nullptr) return {{"error", request.failedText}};

  nlohmann::json tones = nlohmann::json::array();
  // A tone without an id is dropped, so the page can receive fewer tones than the service sent.
  for (const nlohmann::json& tone : *data)
    if (!StringValue(tone, "id", "").empty())
      tones.push_back(ToneSummary(tone, request.downloadKeys));
  // Counted before the move empties tones; it stands in for "total" when the reply has none.
  const int toneCount = static_cast<int>(tones.size());
  answer["tones"] = std::move(tones);
  // This second request only adds to the answer; when it fails, the tones still go out.
  AddCurrentUser(token, answer);

  const auto replyPage = reply.find("page");
  // The service's own page number wins over the requested one, so the page shows what was really
  // delivered.
  answer["page"] = replyPage != reply.end() ? ClampedInt(*replyPage) : page;
  answer["totalPages"] = TotalPages(reply);
  const auto total = reply.find("total");
  answer["total"] = total != reply.end() ? ClampedInt(*total) : toneCount;
  return answer;
}

// List puts the library name into the URL path without encoding it, so only these fixed names may
// get there.
const std::set<std::string>& LibraryNames() {
  static const std::set<std::string> names = {"favorited", "created", "downloaded"};
  return names;
}

}  // namespace

// Page 0 with an empty sort asks for page 1 in "trending" order. The work owns its strings and
// gives exactly one answer on each path through it.
void Tone3000Service::Search(std::string query, int page, std::string sort,
                             Tone3000Callback callback) {
  auto work = [query = std::move(query), page,
               sort = std::move(sort)](const Tone3000Answer& answer) {
    const std::string token = StoredToken();
    if (token.empty()) return answer(PleaseLogInAnswer());
    const int clampedPage = page < 1 ? 1 : page;
    const std::string order = sort.empty() ? "trending" : sort;
    const CataloguePage request{
        "/api/v1/tones/search?query=" + Encode(query) + "&page=" + std::to_string(clampedPage) +
            "&page_size=" + kPageSize + "&sort=" + Encode(order) + "&gears=pedal&format=nam",
        "Tone3000 search failed.", kSearchDownloadKeys};
    answer(FetchPage(request, token, clampedPage));
  };
  impl_->Run(std::move(work), std::move(callback), "");
}

// The token is looked at before the name, so a signed-out user is asked to log in even for an
// unknown library.
void Tone3000Service::List(std::string library, int page, Tone3000Callback callback) {
  auto work = [library = std::move(library), page](const Tone3000Answer& answer) {
    const std::string token = StoredToken();
    if (token.empty()) return answer(PleaseLogInAnswer());
    if (LibraryNames().count(library) == 0) return answer({{"error", "Unknown Tone3000 library."}});
    const int clampedPage = page < 1 ? 1 : page;
    const CataloguePage request{"/api/v1/tones/" + library +
                                    "?page=" + std::to_string(clampedPage) +
                                    "&page_size=" + kPageSize + "&gear=pedal",
                                "Tone3000 library could not be loaded.", kLibraryDownloadKeys};
    nlohmann::json result = FetchPage(request, token, clampedPage);
    // Only an answer with tones is labeled with its library; sign-in, rate limit and error answers
    // pass unchanged.
    if (result.contains("tones")) result["library"] = library;
    answer(std::move(result));
  };
  impl_->Run(std::move(work), std::move(callback), "");
}
