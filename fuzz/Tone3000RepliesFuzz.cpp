// HTTP reply bodies of the TONE3000 readers, through the service's own operations: a
// catalogue search, a library page and a tone's details (with its model pages), each
// optionally after a token refresh. The first byte picks the operation; the rest is the
// script of replies (ScriptedServices.h), answered in the order the requests go out.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/ScriptedServices.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000TokenStore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The token store's clean-up reads settings in the program folder: the scratch folder's.
  const auto data = fuzzsupport::Scratch() / "data";
  std::filesystem::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  fuzzsupport::ScriptReplies(data + 1, size - 1);
  // An expired sign-in makes the operation refresh it first: the token reply comes first.
  if (choice & 0x10)
    Tone3000TokenStore::Save({"old", "refresh", 1.0});
  else
    Tone3000TokenStore::Save({"token", "", 0});

  Tone3000Service service;
  auto promise = std::make_shared<std::promise<nlohmann::json>>();
  std::future<nlohmann::json> answer = promise->get_future();
  Tone3000Callback callback = [promise](nlohmann::json result) {
    promise->set_value(std::move(result));
  };
  switch (choice % 4) {
    case 0:
      service.Search("fuzz", 1 + (choice >> 5), "trending", std::move(callback));
      break;
    case 1:
      service.List("favorited", 2, std::move(callback));
      break;
    case 2:
      service.List("downloaded", 1, std::move(callback));
      break;
    default:
      service.Details("tone-1", std::move(callback));
      break;
  }
  // Every operation answers once, with an object.
  const nlohmann::json result = answer.get();
  if (!result.is_object()) __builtin_trap();
  (void)result.dump();
  service.Shutdown();
  return 0;
}
