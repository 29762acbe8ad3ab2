// A tone's record and the models that suit its own architecture, for the page to choose from.
#include "services/Tone3000Api.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"
#include "services/ToneMetadata.h"

namespace {

// Works in two steps: the tone's record first, then the models for the architecture found in it.
// Failures in the first step return without a "tone" member; later ones keep the record.
nlohmann::json FetchDetails(const std::string& toneId) {
  const std::string token = StoredToken();
  if (token.empty()) return PleaseLogInAnswer();
  const HttpResult result = ApiGet(ApiUrl("/api/v1/tones/" + Encode(toneId)), token);
  const nlohmann::json tone = Json(result);
  if (IsLoginRefused(result.status)) return LoginExpiredAnswer();
  nlohmann::json answer = nlohmann::json::object();
  if (HandleRateLimit(result, answer)) return answer;
  if (!IsSuccess(result.status) || !tone.is_object())
    return {{"error", "Tone3000 tone details could not be loaded."}};

  const ToneArchitecture architecture = Architecture(tone);
  nlohmann::json record = ToneMetadata(tone);
  // Set after ToneMetadata, so these two values replace any it wrote under the same keys. The same
  // code filters the listing below.
  record["architecture"] = architecture.code;
  record["modelCount"] = architecture.modelCount;
  answer["tone"] = std::move(record);

  std::vector<nlohmann::json> listed;
  HttpResult rateLimited;
  const bool listedAll = ListModels(toneId, architecture.code, token, listed, rateLimited);
  nlohmann::json models = nlohmann::json::array();
  // Runs even when the listing broke off, so models from earlier pages still reach the page. A
  // model without a version of its own takes the tone's architecture code.
  for (const nlohmann::json& model : listed)
    models.push_back(
        {{"id", StringValue(model, "id", "")},
         {"name", StringValue(model, "name", "Model")},
         {"architecture", StringValue(model, "architecture_version", architecture.code)}});
  answer["models"] = std::move(models);
  if (!listedAll) {
    // Adds the rate limit to an answer that already holds the tone and the models. Returning here
    // keeps the text about missing models from replacing it.
    HandleRateLimit(rateLimited, answer);
    return answer;
  }
  if (answer["models"].empty())
    answer["error"] = "No compatible NAM models were found for this tone.";
  return answer;
}

}  // namespace

void Tone3000Service::Details(std::string toneId, Tone3000Callback callback) {
  auto work = [toneId = std::move(toneId)](const Tone3000Answer& answer) {
    answer(FetchDetails(toneId));
  };
  impl_->Run(std::move(work), std::move(callback), "");
}
