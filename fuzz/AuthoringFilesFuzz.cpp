// The two files authoring reads back: the first part of the input (FuzzSupport.h's Parts) is
// the fixture pedal's "quicksetup.json", read by the setup document the editor opens; the
// second is the "tone3000.json" of a capture folder, read when a quick setup makes a pedal
// from that folder. Both arrive through the page requests the editor sends, on a fresh
// engine and program folder per input; the new pedal is then read back by the reload.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "engine/Stompforge.h"
#include "fuzz/support/FuzzEngine.h"
#include "fuzz/support/FuzzSupport.h"
#include "tests/framework/FakeWebViewImpl.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void Send(stompforge_test::FakeWebViewImpl& page, const json& request) {
  const std::string text = request.dump();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  page.InjectMessage(
      json({{"msg", "SAMFUI"},
            {"msgTag", 1000},
            {"ctrlTag", -1},
            {"data", basetext::Base64Encode(std::span<const uint8_t>(bytes, text.size()))}})
          .dump()
          .c_str());
}

// The answer of request `resultId` among the scripts, or null.
json Answer(const std::vector<std::string>& scripts, int resultId) {
  const std::string head = "window.__StompforgeResolve(" + std::to_string(resultId) + ",";
  for (const std::string& script : scripts)
    if (script.starts_with(head) && script.ends_with(");"))
      return json::parse(script.substr(head.size(), script.size() - head.size() - 2), nullptr,
                         false);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stompforge_test::ScopedFakeWebViews fakes;
  static fuzzsupport::FuzzBridgeServices services;
  const fs::path home = fuzzsupport::FuzzHome();
  const fs::path source = fuzzsupport::Scratch() / "captures";
  std::error_code ignored;
  fs::remove_all(home / ".local/share/Stompforge", ignored);
  fs::remove_all(home / ".config", ignored);
  fs::remove_all(source, ignored);
  fuzzsupport::WriteFuzzPedal();
  fs::create_directories(source);
  fuzzsupport::WriteBytes(source / "Drive 5.nam", "{}");

  const auto parts = fuzzsupport::Parts(data, size);
  fuzzsupport::WriteBytes(fuzzsupport::FuzzPedalsFolder() / "Fuzz Box/quicksetup.json", parts[0]);
  if (parts.size() > 1) fuzzsupport::WriteBytes(source / "tone3000.json", parts[1]);

  {
    const std::unique_ptr<Stompforge> engine = fuzzsupport::MakeFuzzEngine();
    engine->webServices = &services;
    engine->OpenWindow(nullptr);
    stompforge_test::FakeWebViewImpl* page = fakes.last();
    page->FinishLoading();
    Send(*page,
         {{"name", "getPedalSetup"}, {"params", {0}}, {"pedalId", "Fuzz Box"}, {"resultId", 1}});
    // Whatever the record holds, the request is answered: the document, or an error when a
    // member the program reads has the wrong type.
    const json setup = Answer(page->scripts, 1);
    if (!setup.is_object() || !(setup.contains("setup") || setup.contains("error")))
      __builtin_trap();
    Send(*page, {{"name", "quickSetupPedal"},
                 {"params", {{{"name", "Fuzz Two"}, {"namFolder", source.string()}}}},
                 {"resultId", 2}});
    Send(*page, {{"name", "getState"}, {"resultId", 3}});
    engine->OnTimer();
    page->scripts.clear();
    engine->CloseWindow();
  }
  return 0;
}
