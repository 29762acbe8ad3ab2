// The frame around every page request: decoding, dispatch through the table, the answer
// and the failure of a handler; the three script forms and the background result queue.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "authoring/SetupSaveRequest.h"
#include "base/JsonText.h"
#include "engine/Stompforge.h"
#include "web/WebCalls.h"
#include "web/WebJson.h"

namespace {

constexpr int kWebCallTag = 1000;

// A "resultId" the protocol accepts: a number within int32 (fractions cut toward zero).
bool ReadResultId(const nlohmann::json& call, int32_t& resultId) {
  const auto it = call.find("resultId");
  if (it == call.end()) return true;
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    resultId = static_cast<int32_t>(v);
    return true;
  }
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return false;
    resultId = static_cast<int32_t>(v);
    return true;
  }
  if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
      return false;
    resultId = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

// The top-level "resultId" of a request too deep to build, read from the parser's events
// alone; null when the text has none or does not parse as an object. Reading only the start of
// a request (`isStart`), it takes the first one and stops there.
class ResultIdReader {
 public:
  explicit ResultIdReader(bool isStart = false) : isStart_(isStart) {}
  nlohmann::json TakeId() { return std::move(id_); }

  bool null() { return Value(nullptr); }
  bool boolean(bool value) { return Value(value); }
  bool number_integer(nlohmann::json::number_integer_t value) { return Value(value); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) { return Value(value); }
  bool number_float(nlohmann::json::number_float_t value, const std::string&) {
    return Value(value);
  }
  bool string(std::string&) { return Value(nlohmann::json::value_t::string); }
  bool binary(nlohmann::json::binary_t&) { return Value(nlohmann::json::value_t::binary); }
  bool start_object(std::size_t) { return Start(nlohmann::json::value_t::object); }
  bool start_array(std::size_t) { return Start(nlohmann::json::value_t::array); }
  bool end_object() { return --depth_, true; }
  bool end_array() { return --depth_, true; }
  bool key(std::string& name) {
    if (depth_ == 1) isIdNext_ = name == "resultId";
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    id_ = nullptr;
    return false;
  }

 private:
  bool Value(nlohmann::json value) {
    if (depth_ == 0) return false;  // not an object
    if (depth_ == 1 && isIdNext_) {
      id_ = std::move(value);
      return !isStart_;
    }
    return true;
  }
  bool Start(nlohmann::json::value_t type) {
    if (depth_ == 0 && type != nlohmann::json::value_t::object) return false;
    if (depth_ == 1 && isIdNext_) {
      id_ = type;
      if (isStart_) return false;
    }
    ++depth_;
    return true;
  }

  const bool isStart_;
  nlohmann::json id_;
  size_t depth_ = 0;
  bool isIdNext_ = false;
};

// The id of a refused request from its text (or start), or 0.
int32_t RefusedRequestId(std::string_view readable, bool isStart) {
  ResultIdReader reader(isStart);
  nlohmann::json::sax_parse(readable, &reader);
  int32_t resultId = 0;
  return ReadResultId({{"resultId", reader.TakeId()}}, resultId) ? resultId : 0;
}

std::string TooLongRefusal() {
  return "The request is larger than " +
         std::to_string(authoring::kMaxSetupRequestBytes / 1000000) +
         " MB, more than any request of the page: it was not read.";
}

}  // namespace

namespace webbridge {

int32_t ResultIdOfRequestStart(std::string_view start) {
  return RefusedRequestId(start.substr(0, kRequestStartBytes), /*isStart=*/true);
}

}  // namespace webbridge

size_t Stompforge::MaxPageMessageBytes() {
  // The message carries the request as base64, with room for its other members.
  return (authoring::kMaxSetupRequestBytes + 2) / 3 * 4 + 4096;
}

void Stompforge::OnPageMessageTooLong(int msgTag, std::string_view dataStart) {
  if (msgTag != kWebCallTag) return;
  const int32_t resultId = webbridge::ResultIdOfRequestStart(dataStart);
  if (resultId > 0) ResolveWebCall(resultId, {{"error", TooLongRefusal()}});
}

bool Stompforge::OnMessage(int msgTag, int, int dataSize, const void* data) {
  using namespace webbridge;
  if (dataSize <= 0 || msgTag != kWebCallTag || !data) return false;
  // The whole message, NUL bytes included: a request cut at one would be served.
  const std::string_view text(static_cast<const char*>(data), static_cast<size_t>(dataSize));
  // The page waits for the answer to a request it numbered: a refused one is answered when its
  // id can be read.
  const auto refuse = [this](std::string_view readable, const std::string& error,
                             bool isStart = false) {
    if (const int32_t resultId = RefusedRequestId(readable, isStart); resultId > 0)
      ResolveWebCall(resultId, {{"error", error}});
  };
  // Longer than any request the page makes: refused before it is parsed, which would cost
  // many times its size.
  if (text.size() > authoring::kMaxSetupRequestBytes) {
    std::fprintf(stderr, "Stompforge WebView request ignored: %zu bytes, more than %zu\n",
                 text.size(), authoring::kMaxSetupRequestBytes);
    refuse(text.substr(0, kRequestStartBytes), TooLongRefusal(), /*isStart=*/true);
    return false;
  }
  const basetext::JsonText read = basetext::ReadJsonText(text);
  if (read.refusal == basetext::JsonRefusal::kTooDeep) {
    std::fprintf(stderr, "Stompforge WebView request ignored: it nests deeper than %zu levels\n",
                 basetext::kMaxJsonDepth);
    refuse(text, "The request nests deeper than " + std::to_string(basetext::kMaxJsonDepth) +
                     " levels.");
    return false;
  }
  if (read.refusal == basetext::JsonRefusal::kNotJson && text.find('\0') != text.npos) {
    std::fprintf(stderr, "Stompforge WebView request ignored: it holds a NUL byte\n");
    // Read for its id only, each NUL as a blank (valid between values and inside texts).
    std::string readable(text);
    std::replace(readable.begin(), readable.end(), '\0', ' ');
    refuse(readable, "The request holds a NUL byte.");
    return false;
  }
  const nlohmann::json& call = read.value;
  // Text outside the protocol is ignored like text that does not parse.
  if (call.is_discarded() || !call.is_object()) return false;

  WebRequest request;
  if (const auto name = call.find("name"); name != call.end()) {
    if (!name->is_string()) return false;
    request.name = name->get<std::string>();
  }
  if (!ReadResultId(call, request.resultId)) return false;
  if (const auto params = call.find("params"); params != call.end()) request.params = *params;
  request.wholeState = request.name == "getState";
  // The idle tick may rest: what waited for the page (the capture's status) goes out now.
  if (!pageReady.exchange(true)) WakeTimer();

  if (request.name == "uiReady") return true;

  const WebCallRow* row = FindWebCall(request.name);
  bool deferred = false;
  try {
    if (const auto pedalId = call.find("pedalId"); pedalId != call.end()) {
      if (!pedalId->is_string()) throw std::invalid_argument("\"pedalId\" is not a string");
      request.pedalId = pedalId->get<std::string>();
    }
    if (row && IsPedalWriteRunning() && ChangesPedals(row->name)) {
      // Answered as the request's own failure would be.
      request.wholeState = false;
      request.reply = {{"error", kPedalWriteBusy}};
      if (row->answer == WebAnswer::Patch) request.reply["__patch"] = true;
    } else if (row && HasRequiredParams(*row, request.params)) {
      const bool runs = row->answer != WebAnswer::Deferred || request.resultId > 0;
      if (row->answer == WebAnswer::State) request.wholeState = true;
      if (runs && row->handler) row->handler(*this, request);
      switch (row->answer) {
        case WebAnswer::Result:
          if (!(request.reply.is_object() && request.reply.contains("error")))
            request.wholeState = true;
          break;
        case WebAnswer::Deferred:
          deferred = runs;
          break;
        case WebAnswer::None:
          return true;
        case WebAnswer::Error:
          request.reply["error"] = row->errorText ? row->errorText : kGenericError;
          break;
        case WebAnswer::Patch:
        case WebAnswer::State:
        case WebAnswer::Object:
          break;
      }
    }
    if (deferred || request.answeredLater) return true;
    if (request.name == "setKnobValue") request.reply["__render"] = false;
    if (request.resultId > 0) {
      ResolveWebCall(request.resultId, request.wholeState ? MakeWebState() : request.reply);
    } else if (request.name != "setKnobValue") {
      if (request.wholeState)
        PushWebState();
      else
        PushWebPatch(request.reply);
    }
  } catch (const std::exception& e) {
    // Handlers hold the repository lock only through guards: it is free again here.
    std::fprintf(stderr, "Stompforge WebView request '%s' failed: %s\n", request.name.c_str(),
                 e.what());
    const nlohmann::json error = {{"error", kGenericError}};
    if (request.resultId > 0)
      ResolveWebCall(request.resultId, error);
    else
      PushWebPatch(error);
  } catch (...) {
    std::fprintf(stderr, "Stompforge WebView request '%s' failed with an unknown error\n",
                 request.name.c_str());
    const nlohmann::json error = {{"error", kGenericError}};
    if (request.resultId > 0)
      ResolveWebCall(request.resultId, error);
    else
      PushWebPatch(error);
  }
  return true;
}

void Stompforge::ResolveWebCall(int resultId, const nlohmann::json& result) {
  const std::string script = "window.__StompforgeResolve(" + std::to_string(resultId) + "," +
                             webbridge::CompactJson(result) + ");";
  EvaluateJavaScript(script.c_str());
}

void Stompforge::PushWebState() {
  PushWebPatch(MakeWebState());
}

void Stompforge::PushWebPatch(const nlohmann::json& patch) {
  const std::string script =
      "window.__StompforgeStateChanged(" + webbridge::CompactJson(patch) + ");";
  EvaluateJavaScript(script.c_str());
}

void Stompforge::QueueWebResult(int resultId, nlohmann::json result, bool mergeState) {
  PendingWebResult entry{resultId, std::move(result), mergeState};
  {
    const std::lock_guard<std::mutex> lock(webResultMutex);
    pendingWebResults.push_back(std::move(entry));
  }
  // The idle timer may be slow: the answer goes out at once.
  WakeTimer();
}
