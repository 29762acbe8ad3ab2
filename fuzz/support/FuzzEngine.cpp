/*
 * Builds an engine with fixed surroundings: its environment points into the scratch folder, its
 * time never advances, and its services answer from `chosen` or constants. MakeFuzzEngine goes
 * through FuzzHome first, so the environment is redirected before the engine is constructed. The
 * pedal writer and InsideFuzzHome build their paths on that same folder.
 */
#include "fuzz/support/FuzzEngine.h"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/EngineClock.h"
#include "fuzz/support/FuzzSupport.h"

namespace fuzzsupport {
namespace {

// A clock that stands still: a wait that is not yet due lasts until the engine stops.
class FrozenClock final : public EngineClock {
 public:
  TimePoint Now() override { return kNow; }
  // The predicate tests only `stop`, so a wakeup without it goes back to sleep. Whoever sets
  // `stop` must also notify `wakeup`, or the wait does not end.
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                 TimePoint deadline, const std::atomic<bool>& stop) override {
    if (deadline <= kNow) return;
    wakeup.wait(lock, [&] { return stop.load(); });
  }

 private:
  // An hour past the epoch, so a deadline at the epoch itself is already due and returns at once.
  static constexpr TimePoint kNow{std::chrono::hours(1)};
};

const nlohmann::json kOffline = {{"error", "offline"}};

}  // namespace

const std::filesystem::path& FuzzHome() {
  // The static initializer runs once, even when several threads call at the same time. The 1
  // passed to setenv replaces a value that is already set.
  static const std::filesystem::path home = [] {
    std::filesystem::path folder = Scratch() / "home";
    std::filesystem::create_directories(folder / ".local/share");
    std::filesystem::create_directories(folder / ".config");
    ::setenv("HOME", folder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
    return folder;
  }();
  return home;
}

std::filesystem::path FuzzPedalsFolder() {
  return FuzzHome() / ".local/share/Stompforge/Pedals";
}

void WriteFuzzPedal() {
  const std::filesystem::path folder = FuzzPedalsFolder() / "Fuzz Box";
  std::filesystem::create_directories(folder / "NAM");
  WriteBytes(folder / "config.json",
             R"({"name":"Fuzz Box","manufacturer":"M","knobs":[)"
             R"({"label":"Gain","nam_key":"Gain","dawParameter":1,"namValues":["1","5","10"]},)"
             R"({"label":"Mode","toggle":true,"toggle_key_0":"Low","toggle_key_1":"High",)"
             R"("nam_key":"drive","dawParameter":2},)"
             R"({"label":"Level","virtual":true,"virtualType":"volume","dawParameter":3}]})");
}

std::filesystem::path InsideFuzzHome(std::string_view folder) {
  if (folder.empty()) return {};
  std::filesystem::path inside = FuzzHome();
  // For "/a/../../b/" the root goes first, normalizing gives "../b/", and the loop skips ".." and
  // the empty part after the last slash, which leaves home/b. Dropping the root matters because
  // appending an absolute path would replace `inside`.
  for (const std::filesystem::path& part :
       std::filesystem::path(folder).relative_path().lexically_normal())
    if (!part.empty() && part != "." && part != "..") inside /= part;
  return inside;
}

std::unique_ptr<Stompforge> MakeFuzzEngine() {
  FuzzHome();
  // Deliberately not deleted: engines hold on to this clock, and one destroyed during process exit
  // must still find it.
  static FrozenClock* frozen = new FrozenClock();
  return std::make_unique<Stompforge>(plugin::InstanceInfo{}, *frozen);
}

std::filesystem::path FuzzBridgeServices::ChooseDirectory(const std::filesystem::path&) {
  return chosen;
}
std::filesystem::path FuzzBridgeServices::ChooseImageFile(const std::filesystem::path&) {
  return chosen;
}
bool FuzzBridgeServices::OpenExternalUrl(const std::string&) {
  return true;
}
void FuzzBridgeServices::CheckNotices(Stompforge&, std::string, NoticeService::Callback callback) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000Login(Stompforge&, Tone3000Callback callback) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000Select(Stompforge&, Tone3000Callback callback) {
  if (callback) callback(kOffline);
}
// Nothing to cancel here or below: each request has already called back by the time it returns.
void FuzzBridgeServices::Tone3000Disconnect(Stompforge&) {}
void FuzzBridgeServices::Tone3000CancelAuthorization(Stompforge&) {}
void FuzzBridgeServices::Tone3000Search(Stompforge&, std::string, int, std::string,
                                        Tone3000Callback callback) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000List(Stompforge&, std::string, int, Tone3000Callback callback) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000Details(Stompforge&, std::string, Tone3000Callback callback) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000Download(Stompforge&, std::string, std::string, std::string,
                                          Tone3000Callback callback, Tone3000Progress,
                                          std::string) {
  if (callback) callback(kOffline);
}
void FuzzBridgeServices::Tone3000CancelDownload(Stompforge&, const std::string&) {}
bool FuzzBridgeServices::HasAudioHost(Stompforge&) {
  return false;
}

}  // namespace fuzzsupport
