#pragma once
// The engine on the page harness with a capture folder laid out as a finished download, and
// one value for everything an authoring failure must leave as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestFolder.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/web/WebHarness.h"

namespace authoringtest {

inline constexpr const char* kGenericError = "The requested action could not be completed.";

// What the user sees and what lies on disk.
struct World {
  testsupport::TreeSnapshot pedals;
  std::string settings;
  std::vector<std::string> names;
  int32_t activePedalIndex = 0;
  uint64_t reloadRequests = 0;
  bool operator==(const World&) const = default;
};

inline void PrintTo(const World& world, std::ostream* out) {
  *out << "pedals:";
  for (const auto& [path, what] : world.pedals) *out << " " << path << "=" << what.substr(0, 40);
  *out << " names:";
  for (const auto& name : world.names) *out << " " << name;
  *out << " active " << world.activePedalIndex << " reloads " << world.reloadRequests;
}

class AuthoringRig {
 public:
  AuthoringRig() {
    source = sourceRoot / "ZELK_Stompforge_Tone3000/tone-42";
    sourceRoot.Write("ZELK_Stompforge_Tone3000/tone-42/tone3000.json",
                     R"({"id":"42","title":"Fuzz","creator":"someone","extra":[1,2]})");
    for (const char* file : {"Fuzz_Gain_1.nam", "Fuzz_Gain_5.nam", "Fuzz_Gain_10.nam"})
      sourceRoot.Write(std::filesystem::path("ZELK_Stompforge_Tone3000/tone-42") / file,
                       R"({"version":"0.5.0"})");
  }

  // A pedal folder with a config.json, written before Start.
  void WritePedal(const std::string& folder, const std::string& name, const std::string& id = "") {
    nlohmann::json config = {{"name", name}};
    if (!id.empty()) config["id"] = id;
    testsupport::WriteFile(web.PedalsFolder() / folder / "config.json", config.dump());
  }

  Stompforge& Start() { return *(engine = &web.Start()); }

  // The answer of one request with result id 1 (and the pedal id when given).
  // (A vector: a braced single object would otherwise become that object, not an array.)
  nlohmann::json Ask(const std::string& name, const std::vector<nlohmann::json>& params,
                     const std::optional<std::string>& pedalId = std::nullopt) {
    nlohmann::json call = {{"name", name}, {"resultId", 1}, {"params", nlohmann::json(params)}};
    if (pedalId) call["pedalId"] = *pedalId;
    const webtest::PageScript answer = web.Call(call.dump());
    EXPECT_EQ(answer.kind, webtest::PageScript::kResolve) << name;
    return answer.value;
  }

  World Look() {
    World world;
    world.pedals = testsupport::SnapshotTree(web.PedalsFolder());
    // Made empty by the first change that takes the lock, and never written: no content.
    world.pedals.erase(".stompforge-lock");
    world.settings = testsupport::ReadFile(web.SettingsFile());
    {
      const std::lock_guard<std::mutex> lock(engine->repositoryLock);
      for (const auto& pedal : engine->repository.Pedals()) world.names.push_back(pedal.name);
    }
    world.activePedalIndex = engine->activePedalIndex.load();
    world.reloadRequests = engine->reloadRequests.load();
    return world;
  }

  webtest::WebHarness web;
  testsupport::TempFolder sourceRoot;
  std::filesystem::path source;
  Stompforge* engine = nullptr;
};

// The reply is the whole state (a success of an authoring request).
inline bool IsWholeState(const nlohmann::json& answer) {
  return answer.is_object() && answer.contains("pedals") && !answer.contains("__patch") &&
         !answer.contains("error");
}

}  // namespace authoringtest
