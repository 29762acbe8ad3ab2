// The notice feed's reply bodies through the notice service's check, as the program starts
// it: the input is the script of replies (ScriptedServices.h), a redirect hop or two and the
// feed.

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "fuzz/support/ScriptedServices.h"
#include "services/NoticeService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ScriptReplies(data, size);
  auto promise = std::make_shared<std::promise<nlohmann::json>>();
  std::future<nlohmann::json> answer = promise->get_future();
  {
    NoticeService service;
    service.Check("1.0.6",
                  [promise](nlohmann::json result) { promise->set_value(std::move(result)); });
    const nlohmann::json result = answer.get();
    if (!result.is_object()) __builtin_trap();
    (void)result.dump();
  }
  return 0;
}
