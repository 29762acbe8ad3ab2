// Page requests through Stompforge::OnMessage, as the page sends them: each part of the input
// (FuzzSupport.h's Parts) is one request text, carried base64 inside a SAMFUI message of the
// framework's fake web view, followed by an idle pass that hands over background results.
// Every input starts from a fresh engine in a fresh program folder holding one pedal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "engine/Stompforge.h"
#include "fuzz/support/FuzzEngine.h"
#include "fuzz/support/FuzzSupport.h"
#include "tests/framework/FakeWebViewImpl.h"

namespace {

std::string PageMessage(std::string_view request) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
  return nlohmann::json(
             {{"msg", "SAMFUI"},
              {"msgTag", 1000},
              {"ctrlTag", -1},
              {"data", basetext::Base64Encode(std::span<const uint8_t>(bytes, request.size()))}})
      .dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stompforge_test::ScopedFakeWebViews fakes;
  static fuzzsupport::FuzzBridgeServices services;
  const std::filesystem::path program = fuzzsupport::FuzzHome() / ".local/share/Stompforge";
  std::error_code ignored;
  std::filesystem::remove_all(program, ignored);
  std::filesystem::remove_all(fuzzsupport::FuzzHome() / ".config", ignored);
  fuzzsupport::WriteFuzzPedal();

  {
    const std::unique_ptr<Stompforge> engine = fuzzsupport::MakeFuzzEngine();
    engine->webServices = &services;
    engine->OpenWindow(nullptr);
    stompforge_test::FakeWebViewImpl* page = fakes.last();
    page->FinishLoading();
    for (const std::string_view request : fuzzsupport::Parts(data, size)) {
      page->InjectMessage(PageMessage(request).c_str());
      engine->OnTimer();
    }
    page->scripts.clear();
    engine->CloseWindow();
  }
  return 0;
}
