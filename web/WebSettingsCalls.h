#pragma once
// Handlers of the settings file's preferences, the notices, the appearance and the links.

#include "web/WebCalls.h"

namespace webbridge {

void SetNoticeConsent(Stompforge& engine, WebRequest& request);
void SetStartupNotice(Stompforge& engine, WebRequest& request);
// "markNewsItemSeen" and "dismissNewsItem".
void RememberNewsItem(Stompforge& engine, WebRequest& request);
void SkipNoticeVersion(Stompforge& engine, WebRequest& request);
void FetchNotices(Stompforge& engine, WebRequest& request);
void OpenNoticeLink(Stompforge& engine, WebRequest& request);
void HideDonationDisclaimer(Stompforge& engine, WebRequest& request);
void OpenDonationPage(Stompforge& engine, WebRequest& request);
void OpenWebsitePage(Stompforge& engine, WebRequest& request);
void SetAccentColor(Stompforge& engine, WebRequest& request);
void ChooseMainBackground(Stompforge& engine, WebRequest& request);
void SetAppearance(Stompforge& engine, WebRequest& request);

// "#" and six hexadecimal digits, upper-cased; anything else "neutral".
std::string NormalizedAccentColor(const std::string& color);

}  // namespace webbridge
