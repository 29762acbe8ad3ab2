/*
 * Sends HTTP requests and decides when to wait, retry or give up. Request picks the environment,
 * and RequestIn then waits for a place in the limiter's window, makes one attempt through
 * RequestOnceIn and repeats it after a 429. RequestOnce goes straight to the single attempt. Waits
 * are cut into slices that watch the stop and cancel flags, and a request given up returns status
 * 0. The pointer to a replaced environment is the only state kept here between calls.
 */
#include "services/Tone3000Request.h"

#include "services/HttpFetch.h"
#include "services/NetworkSettings.h"
#include "services/RequestFlags.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds how long a stop or cancel can go unnoticed during a wait.
constexpr auto kSleepSlice = std::chrono::milliseconds(100);

// Not owned: it points into a living ScopedRequestEnvironment, whose destructor sets it back to
// null.
std::atomic<const RequestEnvironment*> gTestEnvironment{nullptr};

// The copy holds references, so the transport, clock and limiter behind it must outlive the
// request.
RequestEnvironment CurrentRequestEnvironment() {
  const RequestEnvironment* replaced = gTestEnvironment.load(std::memory_order_acquire);
  return replaced != nullptr ? *replaced : SystemRequestEnvironment();
}

std::string Trim(const std::string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

// After a false, value may hold the digits read before the bad character, so it counts only after
// a true.
bool ReadDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Compares three characters without regard to case. The -1 for no match becomes month 0 in
// ParseHttpDate, which refuses it.
int IndexOfName(const char* const* names, int count, const std::string& text, std::size_t at) {
  if (at + 3 > text.size()) return -1;
  for (int i = 0; i < count; ++i)
    if (strncasecmp(names[i], text.c_str() + at, 3) == 0) return i;
  return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  year -= month <= 2;
  // Rounds down for negative years as well: January of year 0 becomes year -1, which belongs to
  // era -1, while plain division would give 0.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, the era 4, the year of
  // the era 369, the day of the year 306 and the day of the era 135080; 584388 + 135080 - 719468
  // gives 0.
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool isLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && isLeap ? 29 : days[month - 1];
}

// "EEE, dd MMM yyyy HH:mm:ss GMT" in English, whatever the process locale says.
bool ParseHttpDate(const std::string& text, long long& secondsSinceEpoch) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fields stand at fixed offsets, so the exact length keeps every index below inside the
  // text.
  if (text.size() != 29) return false;
  if (IndexOfName(kDays, 7, text, 0) < 0 || text.compare(3, 2, ", ") != 0) return false;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, 5, 2, day) || text[7] != ' ') return false;
  const int month = IndexOfName(kMonths, 12, text, 8) + 1;
  if (month == 0 || text[11] != ' ') return false;
  if (!ReadDigits(text, 12, 4, year) || text[16] != ' ') return false;
  if (!ReadDigits(text, 17, 2, hour) || text[19] != ':' || !ReadDigits(text, 20, 2, minute) ||
      text[22] != ':' || !ReadDigits(text, 23, 2, second) || text.compare(25, 4, " GMT") != 0)
    return false;
  // Second 60 is let through for a leap second. The weekday was only checked to be a name, not to
  // fit the date.
  if (day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60)
    return false;
  secondsSinceEpoch =
      DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second;
  return true;
}

// Sleeps in slices of at most 100 ms; false as soon as the stop or cancel flag is seen.
bool SleepUnlessGivenUp(RequestClock& clock, std::chrono::steady_clock::duration duration) {
  // The end is fixed once, so slices that oversleep do not add up to a longer wait.
  const auto end = clock.Now() + duration;
  for (;;) {
    // Looked at before the time, so a stop or cancel is noticed even when the duration is zero.
    if (IsRequestGivenUp()) return false;
    const auto now = clock.Now();
    if (now >= end) return true;
    clock.Sleep(std::min<std::chrono::steady_clock::duration>(end - now, kSleepSlice));
  }
}

HttpResult RequestOnceIn(const RequestEnvironment& environment, const std::string& url,
                         const std::string& method, const std::string& bearerToken,
                         const std::string& body, const std::string& contentType,
                         RequestBodyLimit limit) {
  // Read anew for each attempt, retries included.
  const NetworkSettings settings = CurrentNetworkSettings();
  HttpExchange exchange;
  exchange.url = url;
  exchange.method = method;
  exchange.bearerToken = bearerToken;
  exchange.body = body;
  exchange.contentType = contentType;
  exchange.userAgent = ServiceUserAgent();
  exchange.timeoutMs = settings.requestTimeoutMs;
  exchange.waitMs = settings.answerWaitMs;
  exchange.maxBodyBytes =
      limit == RequestBodyLimit::Capture ? settings.maxCaptureBodyBytes : settings.maxJsonBodyBytes;
  exchange.allowLoopbackHttp = settings.allowLoopbackHttp;
  exchange.extraCaFile = settings.extraCaFile;
  exchange.shouldAbort = [] { return IsRequestGivenUp(); };

  const HttpAnswer answer =
      FetchFollowingRedirects(environment.transport, std::move(exchange), settings.apiBase);
  // An answer that comes in together with a stop or cancel is dropped, so the caller sees the same
  // status 0 as for a request that was never sent.
  if (IsRequestGivenUp()) return {};
  HttpResult result;
  result.status = answer.status;
  if (answer.status != 0) {
    if (answer.hasRetryAfter)
      result.retryAfterSeconds = ParseRetryAfter(answer.retryAfter, environment.clock.WallNow());
    result.body = answer.body;
  }
  return result;
}

}  // namespace

std::string ServiceUserAgent() {
  return "Stompforge/1.0.6";
}

int ParseRetryAfter(const std::string& value, std::chrono::system_clock::time_point now) {
  const std::string text = Trim(value);
  if (text.empty()) return 0;

  std::size_t at = 0;
  bool isNegative = false;
  if (text[0] == '+' || text[0] == '-') {
    isNegative = text[0] == '-';
    at = 1;
  }
  if (at < text.size() && std::all_of(text.begin() + static_cast<long>(at), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; })) {
    if (isNegative) return 0;
    long long seconds = 0;
    // Stops once the value passes INT_MAX, which keeps long long from overflowing: "99999999999"
    // ends the loop at 9999999999 and is then capped to INT_MAX.
    for (std::size_t i = at; i < text.size() && seconds <= INT_MAX; ++i)
      seconds = seconds * 10 + (text[i] - '0');
    return static_cast<int>(std::min<long long>(seconds, INT_MAX));
  }

  long long dateSeconds = 0;
  if (!ParseHttpDate(text, dateSeconds)) return 0;
  const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  // Rounded up so that the wait does not end before the date: 10.2 seconds become 11. A date
  // already reached gives 0, and the cap comes before the cast because an int cannot hold every
  // double.
  const double delta = std::ceil(static_cast<double>(dateSeconds) - nowSeconds);
  if (delta < 1) return 0;
  return delta > INT_MAX ? INT_MAX : static_cast<int>(delta);
}

RequestEnvironment SystemRequestEnvironment() {
  return RequestEnvironment{SystemHttpTransport(), SystemRequestClock(), RateLimiter()};
}

ScopedRequestEnvironment::ScopedRequestEnvironment(const RequestEnvironment& environment)
    : environment_(environment) {
  // Publishes the object's own copy, so the caller's struct may go, but not what its references
  // point to. The release pairs with the acquire in CurrentRequestEnvironment.
  gTestEnvironment.store(&environment_, std::memory_order_release);
}

ScopedRequestEnvironment::~ScopedRequestEnvironment() {
  gTestEnvironment.store(nullptr, std::memory_order_release);
}

HttpResult RequestIn(const RequestEnvironment& environment, const std::string& url,
                     const std::string& method, const std::string& bearerToken,
                     const std::string& body, const std::string& contentType,
                     RequestBodyLimit limit) {
  for (int attempt = 0;; ++attempt) {
    // The window: a request that gives up while waiting takes no place in it.
    for (;;) {
      if (IsRequestGivenUp()) return {};
      std::chrono::steady_clock::duration wait{};
      // Asked again after each sleep, since another thread may have taken the free place. Every
      // retry needs a new place too.
      if (environment.limiter.TryTake(environment.clock.Now(), wait)) break;
      if (!SleepUnlessGivenUp(environment.clock, wait)) return {};
    }

    HttpResult result =
        RequestOnceIn(environment, url, method, bearerToken, body, contentType, limit);
    // Only a 429 is repeated; a failed exchange with status 0 returns at once. The fourth 429 goes
    // back to the caller with its retry time.
    if (attempt == kMaxRequestAttempts - 1 || result.status != 429) return result;

    std::chrono::steady_clock::duration delay{};
    if (result.retryAfterSeconds > 0) {
      // A server that asks for 600 seconds gets a wait of 120.
      delay = std::chrono::seconds(std::min(result.retryAfterSeconds, kMaxRetryAfterSeconds));
    } else {
      const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             environment.clock.Now().time_since_epoch())
                             .count();
      // Attempts 0, 1 and 2 wait 1, 2 and 4 seconds, plus 0 to 250 ms taken from the clock, which
      // spreads out retries that would otherwise fall together.
      delay = std::chrono::milliseconds((1000LL << attempt) + ticks % 251);
    }
    if (!SleepUnlessGivenUp(environment.clock, delay)) return {};
  }
}

HttpResult Request(const std::string& url, const std::string& method,
                   const std::string& bearerToken, const std::string& body,
                   const std::string& contentType, RequestBodyLimit limit) {
  return RequestIn(CurrentRequestEnvironment(), url, method, bearerToken, body, contentType, limit);
}

HttpResult RequestOnce(const std::string& url, const std::string& method,
                       const std::string& bearerToken, const std::string& body,
                       const std::string& contentType, RequestBodyLimit limit) {
  return RequestOnceIn(CurrentRequestEnvironment(), url, method, bearerToken, body, contentType,
                       limit);
}
