/*
 * Ties the name of a page request to its handler, the fewest parameters it needs and the form of
 * its answer. Stompforge::OnMessage finds the row with FindWebCall, asks ChangesPedals whether a
 * running pedal write must hold the request back, checks the parameters with HasRequiredParams,
 * and only then runs the handler and finishes the reply by the row's WebAnswer. The tables are
 * constant, so lookups need no lock. The row table and the list of pedal changes are linked by
 * spelling alone: renaming a request means changing both.
 */
#include <array>

#include "web/StandaloneAudioSettings.h"
#include "web/WebAuthoringCalls.h"
#include "web/WebCalls.h"
#include "web/WebControlImages.h"
#include "web/WebControls.h"
#include "web/WebJson.h"
#include "web/WebSettingsCalls.h"
#include "web/WebTone3000Calls.h"

namespace webbridge {

namespace {

// In the order the names are tested.
constexpr std::array kWebCalls = {
    WebCallRow{"getState", 0, nullptr, WebAnswer::State},
    WebCallRow{"uiReady", 0, nullptr, WebAnswer::None},
    WebCallRow{"toggleFavorite", 1, ToggleFavorite, WebAnswer::Patch},
    WebCallRow{"choosePedalsFolder", 0, ChoosePedalsFolder, WebAnswer::Patch},
    WebCallRow{"resetPedalsFolder", 0, ResetPedalsFolder, WebAnswer::State},
    WebCallRow{"chooseMainBackground", 0, ChooseMainBackground, WebAnswer::Patch},
    WebCallRow{"chooseControlImage", 0, ChooseControlImage, WebAnswer::State},
    WebCallRow{"removeControlAsset", 2, RemoveControlAsset, WebAnswer::State},
    WebCallRow{"selectPedal", 1, SelectPedal, WebAnswer::Patch},
    WebCallRow{"setKnobValue", 3, SetKnobValue, WebAnswer::Patch},
    WebCallRow{"setModelSize", 1, SetModelSize, WebAnswer::Patch},
    WebCallRow{"setInputGainDb", 1, SetInputGainDb, WebAnswer::Patch},
    WebCallRow{"setOutputGainDb", 1, SetOutputGainDb, WebAnswer::Patch},
    WebCallRow{"setOutputMuted", 1, SetOutputMuted, WebAnswer::Patch},
    WebCallRow{"setNoticeConsent", 1, SetNoticeConsent, WebAnswer::Patch},
    WebCallRow{"setStartupNotice", 2, SetStartupNotice, WebAnswer::Patch},
    WebCallRow{"markNewsItemSeen", 1, RememberNewsItem, WebAnswer::Patch},
    WebCallRow{"dismissNewsItem", 1, RememberNewsItem, WebAnswer::Patch},
    WebCallRow{"skipNoticeVersion", 1, SkipNoticeVersion, WebAnswer::Patch},
    // Checks the settings before the result id: a blocked fetch is answered either way.
    WebCallRow{"fetchNotices", 0, FetchNotices, WebAnswer::Patch},
    WebCallRow{"openNoticeLink", 1, OpenNoticeLink, WebAnswer::Patch},
    WebCallRow{"hideDonationDisclaimer", 0, HideDonationDisclaimer, WebAnswer::Patch},
    WebCallRow{"openDonationPage", 0, OpenDonationPage, WebAnswer::Patch},
    WebCallRow{"openWebsitePage", 0, OpenWebsitePage, WebAnswer::Patch},
    WebCallRow{"getStandaloneAudioSettings", 0, GetStandaloneAudioSettings, WebAnswer::Object},
    WebCallRow{"setStandaloneAudioSettings", 1, SetStandaloneAudioSettings, WebAnswer::Object},
    WebCallRow{"setAppearance", 2, SetAppearance, WebAnswer::Patch},
    WebCallRow{"setAccentColor", 1, SetAccentColor, WebAnswer::Patch},
    WebCallRow{"loginTone3000", 0, LoginTone3000, WebAnswer::Deferred},
    WebCallRow{"disconnectTone3000", 0, DisconnectTone3000, WebAnswer::Patch},
    WebCallRow{"selectQuickSetupTone3000", 0, SelectQuickSetupTone3000, WebAnswer::Deferred},
    WebCallRow{"searchTone3000", 0, SearchTone3000, WebAnswer::Deferred},
    WebCallRow{"listTone3000", 1, ListTone3000, WebAnswer::Deferred},
    WebCallRow{"selectTone3000", 0, SelectTone3000, WebAnswer::Deferred},
    WebCallRow{"cancelTone3000Authorization", 0, CancelTone3000Authorization, WebAnswer::Patch},
    WebCallRow{"tone3000Details", 1, Tone3000Details, WebAnswer::Deferred},
    WebCallRow{"downloadTone3000", 1, DownloadTone3000, WebAnswer::Deferred},
    WebCallRow{"cancelTone3000Download", 1, CancelTone3000Download, WebAnswer::Patch},
    WebCallRow{"chooseQuickSetupNamFolder", 0, ChooseQuickSetupNamFolder, WebAnswer::State},
    WebCallRow{"prepareQuickSetupMapping", 0, nullptr, WebAnswer::State},
    WebCallRow{"renameQuickSetupNamFile", 2, RenameQuickSetupNamFile, WebAnswer::State},
    WebCallRow{"forgetQuickSetupNamFolder", 0, ForgetQuickSetupNamFolder, WebAnswer::State},
    WebCallRow{"savePedalThumbnail", 2, SavePedalThumbnail, WebAnswer::Result},
    WebCallRow{"getPedalSetup", 1, GetPedalSetup, WebAnswer::Object},
    // A refusal at the start is answered at once; otherwise the answer (the same shapes) comes
    // from the idle poll once the copy of the capture folder ended (Stompforge::StartPedalWrite).
    WebCallRow{"quickSetupPedal", 1, QuickSetupPedal, WebAnswer::Result, nullptr, true},
    WebCallRow{"updatePedalSetup", 1, UpdatePedalSetup, WebAnswer::Result, nullptr, true},
    WebCallRow{"deletePedal", 1, DeletePedal, WebAnswer::Result},
    WebCallRow{"importPedalFolder", 0, ImportPedalFolder, WebAnswer::Object},
    WebCallRow{"chooseQuickSetupPicture", 0, ChooseQuickSetupPicture, WebAnswer::State},
    WebCallRow{"choosePedalEnclosureImage", 0, ChoosePedalEnclosureImage, WebAnswer::State},
};

// Each writes the Pedals folder (or names another one), or renames a capture the copy may read.
constexpr std::array<std::string_view, 8> kPedalChanges = {
    "quickSetupPedal",    "updatePedalSetup",        "deletePedal",        "importPedalFolder",
    "savePedalThumbnail", "renameQuickSetupNamFile", "choosePedalsFolder", "resetPedalsFolder",
};

}  // namespace

// OnMessage consults this while a pedal write is running; on true the handler is not run and the
// page gets kPedalWriteBusy. During a copy deletePedal is turned away, while getPedalSetup goes
// ahead. A new request that writes the Pedals folder has to join kPedalChanges, or it would run
// alongside the copy.
bool ChangesPedals(std::string_view name) {
  // The list holds string views, so this compares characters, not addresses, and a name taken from
  // the parsed request matches.
  for (const std::string_view change : kPedalChanges)
    if (change == name) return true;
  // A name missing from the list counts as harmless to the copy, so selectPedal and setKnobValue
  // keep working during one.
  return false;
}

// Scans the rows in order and stops at the first exact match, case included; a second row with the
// same name would never be reached. The returned pointer leads into a constant table that lives as
// long as the program, so the caller may keep it and must not free it.
const WebCallRow* FindWebCall(std::string_view name) {
  // The loop variable has to stay a reference: with a copy, the returned address would point to a
  // local that is gone after the return.
  for (const WebCallRow& row : kWebCalls)
    if (row.name == name) return &row;
  // Null covers unknown names and also the empty name of a request that carried none. OnMessage
  // tests the row before using it, so no handler runs, yet the request is still answered.
  return nullptr;
}

// On false OnMessage skips the handler and the row's answer form, and replies with what the
// request already holds. The count is a minimum: removeControlAsset needs 2, so one parameter
// fails, while two or three pass. Types are not checked here, apart from the first parameter of
// rows that ask for an object.
bool HasRequiredParams(const WebCallRow& row, const nlohmann::json& params) {
  // Comes first because reading element 0 of an empty array throws. The two rows that want an
  // object, quickSetupPedal and updatePedalSetup, also require one parameter, so an empty list
  // ends here with false. After that, [5] is refused and [{}] is accepted; a new row with the
  // object flag needs a minimum of at least 1 as well.
  if (ParamCount(params) < row.minParams) return false;
  // "params" that is no array fails on the handler's first read instead.
  return !row.isFirstParamObject || !params.is_array() || params.at(0).is_object();
}

}  // namespace webbridge
