// Page requests through Stompforge::OnMessage, as the page sends them: each part of the input
// (FuzzSupport.h's Parts) is one request text, carried base64 inside a SAMFUI message of the
// framework's fake web view, followed by an idle pass that hands over background results.
// A part that starts with "#" is no request: the rest is what the choosers answer from then on
// ("#" alone: they cancel).
// Every input starts from a fresh engine in a fresh home of the fuzzer's own: one pedal with
// three captures, a capture folder "/captures", a picture "/Pictures/pedal.png" and a pedal
// to import "/Imports/Shared Pedal". Every folder a request or a chooser names is taken inside
// that home (FuzzEngine.h's InsideFuzzHome), never a folder of the machine's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/JsonText.h"
#include "engine/Stompforge.h"
#include "fuzz/support/FuzzEngine.h"
#include "fuzz/support/FuzzPicture.h"
#include "fuzz/support/FuzzSupport.h"
#include "tests/framework/FakeWebViewImpl.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCapture =
    R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":true},)"
    R"("weights":[0.5,0.25,0.0]})";

void WriteCaptures(const fs::path& folder, std::initializer_list<const char*> names) {
  fs::create_directories(folder);
  for (const char* name : names) fuzzsupport::WriteBytes(folder / name, kCapture);
}

// The home as every input finds it.
void WriteFuzzWorld() {
  std::error_code ignored;
  const fs::path& home = fuzzsupport::FuzzHome();
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(home, ignored)) old.push_back(entry.path());
  for (const fs::path& entry : old) fs::remove_all(entry, ignored);
  fs::create_directories(home / ".local/share");
  fs::create_directories(home / ".config");
  fuzzsupport::WriteFuzzPedal();
  WriteCaptures(fuzzsupport::FuzzPedalsFolder() / "Fuzz Box/NAM",
                {"Gain_1.nam", "Gain_5.nam", "Gain_10.nam"});
  WriteCaptures(home / "captures", {"Drive 1.nam", "Drive 5.nam"});
  fuzzsupport::WriteBytes(home / "captures/tone3000.json",
                          R"({"id":"42","url":"https://example.invalid/42","title":"T"})");
  const std::optional<std::vector<uint8_t>> png =
      basetext::Base64DecodeStrict(fuzzsupport::kPngBase64);
  if (!png) __builtin_trap();
  fs::create_directories(home / "Pictures");
  fuzzsupport::WriteBytes(home / "Pictures/pedal.png", png->data(), png->size());
  const fs::path shared = home / "Imports/Shared Pedal";
  WriteCaptures(shared / "NAM", {"Amp_1.nam"});
  fuzzsupport::WriteBytes(shared / "config.json",
                          R"({"name":"Shared Pedal","knobs":[{"label":"Amp","nam_key":"Amp"}]})");
  fuzzsupport::WriteBytes(shared / "background.png", png->data(), png->size());
}

// The request with its "namFolder" taken inside the fuzzer's home; any other text as it is.
// Read as the bridge reads it, so no text it would serve passes unconfined.
std::string Confined(std::string_view request) {
  basetext::JsonText read = basetext::ReadJsonText(request);
  if (read.refusal != basetext::JsonRefusal::kNone || !read.value.is_object())
    return std::string(request);
  const auto params = read.value.find("params");
  if (params == read.value.end() || !params->is_array() || params->empty() ||
      !params->front().is_object())
    return std::string(request);
  const auto folder = params->front().find("namFolder");
  if (folder == params->front().end() || !folder->is_string()) return std::string(request);
  *folder = fuzzsupport::InsideFuzzHome(folder->get<std::string>()).string();
  return read.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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
  WriteFuzzWorld();
  services.chosen.clear();

  {
    const std::unique_ptr<Stompforge> engine = fuzzsupport::MakeFuzzEngine();
    engine->webServices = &services;
    engine->OpenWindow(nullptr);
    stompforge_test::FakeWebViewImpl* page = fakes.last();
    page->FinishLoading();
    for (const std::string_view request : fuzzsupport::Parts(data, size)) {
      if (request.starts_with('#')) {
        services.chosen = fuzzsupport::InsideFuzzHome(request.substr(1));
        continue;
      }
      page->InjectMessage(PageMessage(Confined(request)).c_str());
      engine->OnTimer();
    }
    page->scripts.clear();
    engine->CloseWindow();
  }
  return 0;
}
