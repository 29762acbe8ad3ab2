/*
 * Serves the page's requests that change settings.json, open a link, ask for notices or pick a
 * background picture. A handler takes its parameters by position and refuses unusable ones by
 * setting the reply's "error". Otherwise it writes through WriteSettings, and the new values enter
 * the reply after the write has succeeded, so the page is not told of a change that is not on
 * disk. SetStartupNotice and RememberNewsItem then read the file again to answer with what is
 * stored. FetchNotices is the handler here that can leave its answer for later.
 */
#include "web/WebSettingsCalls.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "pedal/StompforgeFileUtils.h"
#include "services/NetworkSettings.h"
#include "web/ChosenPictures.h"
#include "web/WebBackgroundResults.h"
#include "web/WebBridgeServices.h"
#include "web/WebJson.h"
#include "web/WebStateReader.h"

namespace webbridge {

namespace {

using nlohmann::json;

constexpr const char* kPreferenceNotSaved = "The preference could not be saved.";
constexpr const char* kUpdatePreferenceNotSaved = "The update preference could not be saved.";
constexpr const char* kNewsNotRemembered = "The notice could not be remembered.";
constexpr size_t kMaxNewsIdBytes = 64;
constexpr size_t kMaxRememberedNews = 100;
// Far longer than any release number; the feed's text is not ours to store whole.
constexpr size_t kMaxSkippedVersionBytes = 64;

std::filesystem::path SettingsFile() {
  return PedalRepository::ProgramFolder() / "settings.json";
}

// The mutator runs under the store's mutex: it must not call the store again. False, with
// `failure` and its cause as the reply's error, when nothing was written.
bool WriteSettings(WebRequest& request, const char* failure,
                   const std::function<void(json&)>& modify) {
  const std::string cause = SettingsStore::UpdateOrCause(SettingsFile(), modify);
  // The store signals success by an empty cause.
  if (cause.empty()) return true;
  request.reply["error"] = WithCause(failure, cause);
  return false;
}

void OpenLink(Stompforge& engine, WebRequest& request, const std::string& url,
              const char* failure) {
  if (!ServicesOf(engine).OpenExternalUrl(url)) request.reply["error"] = failure;
}

}  // namespace

// "#1a2b3c" becomes "#1A2B3C", while "#abc" has 4 characters instead of 7 and gives "neutral".
std::string NormalizedAccentColor(const std::string& color) {
  const bool isHex = color.size() == 7 && color[0] == '#' &&
                     std::all_of(color.begin() + 1, color.end(),
                                 [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!isHex) return "neutral";
  std::string upper = color;
  // Going through unsigned char matters: toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Consent is stored as text because it has a third state: a file without the key means the user
// has not answered. FetchNotices accepts nothing but "granted".
void SetNoticeConsent(Stompforge&, WebRequest& request) {
  const std::string consent = ParamBool(request.params, 0) ? "granted" : "denied";
  if (!WriteSettings(request, kUpdatePreferenceNotSaved,
                     [&](json& settings) { settings["noticeConsent"] = consent; }))
    return;
  request.reply["noticeConsent"] = consent;
}

void SetStartupNotice(Stompforge&, WebRequest& request) {
  const std::string& kind = ParamString(request.params, 0);
  const bool enabled = ParamBool(request.params, 1);
  if (kind != "donation" && kind != "updates" && kind != "news") {
    // Nothing was written: the request named no notice the page shows.
    request.reply["error"] =
        "There is no startup notice of this kind: the kinds are donation, updates and news.";
    return;
  }
  const bool written = WriteSettings(request, kPreferenceNotSaved, [&](json& settings) {
    if (kind == "donation") {
      // The key is stored the other way round: switching the note on writes false to
      // "hideDonationDisclaimer".
      settings["hideDonationDisclaimer"] = !enabled;
      return;
    }
    settings[kind == "updates" ? "showUpdateNotices" : "showNewsNotices"] = enabled;
    // Switching on update or news notices also grants consent, since FetchNotices refuses without
    // it. Switching one off leaves the stored consent alone.
    if (enabled) settings["noticeConsent"] = "granted";
  });
  if (!written) return;
  // The write touched one switch and perhaps the consent, but the reply carries all four values.
  // The defaults must match those of AddSettingsKeys, or the page would change on its next full
  // state.
  StateReader stored(SettingsStore::Read(SettingsFile()));
  request.reply["showDonationDisclaimer"] = !stored.Bool("hideDonationDisclaimer", false);
  request.reply["showUpdateNotices"] = stored.Bool("showUpdateNotices", true);
  request.reply["showNewsNotices"] = stored.Bool("showNewsNotices", true);
  request.reply["noticeConsent"] = stored.String("noticeConsent", "");
}

void RememberNewsItem(Stompforge&, WebRequest& request) {
  const std::string& id = ParamString(request.params, 0);
  // The limit counts bytes, not characters: an id of 64 bytes is stored, one of 65 is refused
  // before the file is touched.
  if (id.empty() || id.size() > kMaxNewsIdBytes) {
    request.reply["error"] = kNewsNotRemembered;
    return;
  }
  const bool written = WriteSettings(request, kNewsNotRemembered, [&](json& settings) {
    // A missing or wrong-typed list starts afresh. The work is done on a copy that replaces the
    // stored value at the end.
    json ids = settings.contains("dismissedNewsIds") && settings["dismissedNewsIds"].is_array()
                   ? settings["dismissedNewsIds"]
                   : json::array();
    // An id already listed keeps its place, so remembering it again does not make it newer.
    if (std::find(ids.begin(), ids.end(), json(id)) == ids.end()) ids.push_back(id);
    // New ids go to the end and the oldest leave from the front: with 100 stored, a new one makes
    // 101 and the first is erased.
    if (ids.size() > kMaxRememberedNews)
      ids.erase(ids.begin(),
                ids.begin() + static_cast<std::ptrdiff_t>(ids.size() - kMaxRememberedNews));
    settings["dismissedNewsIds"] = std::move(ids);
  });
  if (!written) return;
  StateReader stored(SettingsStore::Read(SettingsFile()));
  request.reply["dismissedNewsIds"] = stored.Any("dismissedNewsIds", json::array());
}

void SkipNoticeVersion(Stompforge&, WebRequest& request) {
  const std::string& version = ParamString(request.params, 0);
  if (version.size() > kMaxSkippedVersionBytes) {
    request.reply["error"] = kUpdatePreferenceNotSaved;
    return;
  }
  if (!WriteSettings(request, kUpdatePreferenceNotSaved,
                     [&](json& settings) { settings["noticeSkippedVersion"] = version; }))
    return;
  request.reply["noticeSkippedVersion"] = version;
}

void FetchNotices(Stompforge& engine, WebRequest& request) {
  StateReader settings(SettingsStore::Read(SettingsFile()));
  const bool consented = settings.String("noticeConsent", "") == "granted";
  // One switch left on is enough to fetch.
  const bool wanted =
      settings.Bool("showUpdateNotices", true) || settings.Bool("showNewsNotices", true);
  // The cause the user can act on: without consent the Show boxes change nothing.
  if (!consented) {
    request.reply["error"] = "Allow checking the maker's site for updates and news first.";
    return;
  }
  if (!wanted) {
    request.reply["error"] = "Update and news notices are switched off.";
    return;
  }
  // Without a result id there is no call to answer, so no fetch is started.
  if (request.resultId <= 0) return;
  FetchNoticesFor(engine, request.resultId);
  request.answeredLater = true;
}

void OpenNoticeLink(Stompforge& engine, WebRequest& request) {
  const std::string& url = ParamString(request.params, 0);
  constexpr const char* kFailure = "The download page could not be opened.";
  if (url.rfind("https://", 0) != 0) {
    request.reply["error"] = kFailure;
    return;
  }
  OpenLink(engine, request, url, kFailure);
}

void HideDonationDisclaimer(Stompforge&, WebRequest& request) {
  if (!WriteSettings(request, "The donation-note preference could not be saved.",
                     [](json& settings) { settings["hideDonationDisclaimer"] = true; }))
    return;
  request.reply["showDonationDisclaimer"] = false;
}

void OpenDonationPage(Stompforge& engine, WebRequest& request) {
  OpenLink(engine, request, CurrentNetworkSettings().donationPageUrl,
           "The donation page could not be opened.");
}

void OpenWebsitePage(Stompforge& engine, WebRequest& request) {
  OpenLink(engine, request, CurrentNetworkSettings().websiteUrl,
           "The Stompforge website could not be opened.");
}

void SetAccentColor(Stompforge&, WebRequest& request) {
  // The normalized color is both stored and returned, so a malformed one resets the accent to
  // "neutral" instead of failing the request.
  const std::string color = NormalizedAccentColor(ParamString(request.params, 0));
  if (!WriteSettings(request, "The accent color could not be saved.",
                     [&](json& settings) { settings["accentColor"] = color; }))
    return;
  request.reply["accentColor"] = color;
}

void ChooseMainBackground(Stompforge& engine, WebRequest& request) {
  const std::filesystem::path chosen = ServicesOf(engine).ChooseImageFile({});
  // No file was picked: the reply stays without an error and without background keys.
  if (chosen.empty()) return;
  // The page shows it by its file URL: it is judged as setAppearance will judge its copy.
  if (std::string refusal = ChosenPictureRefusal(chosen, "The selected background image");
      !refusal.empty()) {
    request.reply["error"] = std::move(refusal);
    return;
  }
  // Nothing is written to the settings here; the path goes back to the page as a candidate.
  request.reply["mainBackgroundCandidatePath"] = chosen.string();
  request.reply["mainBackgroundUrl"] = StompforgeFileUtils::FileWebUrl(chosen);
  request.reply["mainBackgroundName"] = chosen.filename().string();
}

}  // namespace webbridge
