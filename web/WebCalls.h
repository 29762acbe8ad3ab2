#pragma once
// One page request as the handlers see it, and the table of request names the frame
// dispatches through. Families of handlers add their rows to the one table in
// WebCallTable.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class Stompforge;

namespace webbridge {

// How the frame answers after a row's handler ran.
enum class WebAnswer {
  Patch,     // the reply object
  State,     // the whole state (a handler may fall back to its reply by clearing wholeState)
  Object,    // the reply, which the handler replaced, as it is
  Result,    // the reply if it is an object with "error", else the whole state
  Deferred,  // nothing now; without a result id the handler does not run: plain patch
  None,      // nothing at all
  Error,     // the reply with "error" set to the row's text
};

struct WebRequest {
  std::string name;
  int32_t resultId = 0;
  nlohmann::json params = nlohmann::json::array();
  std::optional<std::string> pedalId;
  nlohmann::json reply = {{"__patch", true}};
  bool wholeState = false;
  // Set by a handler that handed the answer to a background callback: nothing is sent now.
  bool answeredLater = false;
};

using WebHandler = void (*)(Stompforge& engine, WebRequest& request);

struct WebCallRow {
  std::string_view name;
  size_t minParams;
  WebHandler handler;  // null: the answer alone
  WebAnswer answer;
  const char* errorText = nullptr;  // WebAnswer::Error
  // A first parameter of another type counts as a missing one.
  bool isFirstParamObject = false;
};

// The row of a request name, compared byte for byte; null when none has it.
const WebCallRow* FindWebCall(std::string_view name);

// Whether the request has the parameters its row needs; without them the handler does not
// run and the answer is the plain patch.
bool HasRequiredParams(const WebCallRow& row, const nlohmann::json& params);

// The "resultId" (0 when none) of a request too long to be read whole, from its start: the page
// writes the id before the parameters. At most kRequestStartBytes of a request are read so.
inline constexpr size_t kRequestStartBytes = size_t{48} << 10;
int32_t ResultIdOfRequestStart(std::string_view start);

inline constexpr const char* kGenericError = "The requested action could not be completed.";

// Requests that change the Pedals folder, its pedals or the files a pedal write reads: while a
// write runs in the background (Stompforge::IsPedalWriteRunning) they are refused with
// kPedalWriteBusy, everything else is answered as ever.
bool ChangesPedals(std::string_view name);
inline constexpr const char* kPedalWriteBusy = "A pedal is being saved; try again when it is done.";

// Whether a queued result is the end of a pedal write (web/WebPedalWrites.cpp).
bool IsPedalWriteEnd(const nlohmann::json& result);

}  // namespace webbridge
