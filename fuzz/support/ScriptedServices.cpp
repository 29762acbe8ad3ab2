/*
 * Supplies the process's HTTP transport and request clock, so that requests are answered from the
 * fuzz input. ScriptReplies turns the input into a queue of answers, and each Perform takes the
 * next one. Both share one Script under its mutex, so the queue and the count stay consistent when
 * requests come from other threads.
 */
#include "fuzz/support/ScriptedServices.h"

#include <deque>
#include <mutex>

#include "fuzz/support/FuzzSupport.h"
#include "services/HttpTransport.h"
#include "services/RequestClock.h"
#include "tests/services/FakeClock.h"

namespace fuzzsupport {
namespace {

struct Script {
  std::mutex mutex;
  std::deque<HttpAnswer> replies;
  int answered = 0;
};

Script& TheScript() {
  static Script script;
  return script;
}

HttpAnswer ReplyOf(std::string_view part) {
  HttpAnswer answer;
  const uint8_t kind = part.empty() ? 0 : static_cast<uint8_t>(part.front());
  if (!part.empty()) part.remove_prefix(1);
  answer.body = std::string(part);
  // The low four bits of the first byte choose the answer, and bit 0x10 picks a variant for 10 and
  // 13. 'J' (0x4A) gives 429 with a retry after "2"; 'Z' (0x5A) gives 429 with the date.
  switch (kind % 16) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      answer.status = 200;
      break;
    case 5:
      answer.status = 201;
      break;
    case 6:
      answer.status = 400;
      break;
    case 7:
      answer.status = 401;
      break;
    case 8:
      answer.status = 403;
      break;
    case 9:
      answer.status = 404;
      break;
    case 10:
      answer.status = 429;
      answer.hasRetryAfter = true;
      answer.retryAfter = (kind & 0x10) ? "Sun, 06 Nov 2044 08:49:37 GMT" : "2";
      break;
    case 11:
      answer.status = 429;
      break;
    case 12:
      answer.status = 500;
      break;
    case 13:
      answer.status = 302;
      answer.location =
          (kind & 0x10) ? "https://www.tone3000.com/api/v1/moved" : "http://127.0.0.1:1/elsewhere";
      break;
    case 14:
      answer.status = 0;
      answer.timedOut = true;
      break;
    default:
      answer.status = 0;
      break;
  }
  return answer;
}

class ScriptedTransport final : public HttpTransport {
 public:
  HttpAnswer Perform(const HttpExchange&) override {
    Script& script = TheScript();
    std::lock_guard<std::mutex> lock(script.mutex);
    ++script.answered;
    // A request beyond the script gets a plain 404, and it has already been counted.
    if (script.replies.empty()) return HttpAnswer{404, false, "", "", "", false};
    HttpAnswer answer = std::move(script.replies.front());
    script.replies.pop_front();
    return answer;
  }
};

}  // namespace

void ScriptReplies(const uint8_t* data, size_t size) {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  // Leftover answers and the old count are dropped, so one input does not affect the next. Empty
  // input still queues one answer: 200 with an empty body.
  script.replies.clear();
  script.answered = 0;
  for (std::string_view part : Parts(data, size)) script.replies.push_back(ReplyOf(part));
}

int RequestsAnswered() {
  Script& script = TheScript();
  std::lock_guard<std::mutex> lock(script.mutex);
  return script.answered;
}

}  // namespace fuzzsupport

HttpTransport& SystemHttpTransport() {
  static fuzzsupport::ScriptedTransport transport;
  return transport;
}

RequestClock& SystemRequestClock() {
  static FakeClock clock;
  return clock;
}
