#pragma once
// The engine object for the engine and bridge targets, without a display, a network or a
// moving clock: its HOME and XDG folders lie in the process's scratch folder, its loader
// never gets past its first wait, and every outside service answers at once.

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/Stompforge.h"
#include "web/WebBridgeServices.h"

namespace fuzzsupport {

// Points HOME and the XDG folders into Scratch()/home (once) and returns that folder.
const std::filesystem::path& FuzzHome();
// The Pedals folder of FuzzHome().
std::filesystem::path FuzzPedalsFolder();
// Writes one small pedal ("Fuzz Box": a config.json with a few knobs, no captures) into the
// Pedals folder, so requests and states can name a pedal that exists.
void WriteFuzzPedal();

// A folder a request names, taken inside FuzzHome() whatever it says: its root and every ".."
// are dropped ("/x/../../y" is FuzzHome()/y), so no request of the fuzzer reaches a real folder.
// An empty name stays empty (no folder).
std::filesystem::path InsideFuzzHome(std::string_view folder);

// A new engine on a clock that stands still (no capture is ever loaded).
std::unique_ptr<Stompforge> MakeFuzzEngine();

// Choosers answer `chosen` (empty: cancelled), links "open", the notice feed and every TONE3000
// request answer
// {"error": ...} at once on the calling thread; there is no audio host.
class FuzzBridgeServices : public WebBridgeServices {
 public:
  std::filesystem::path ChooseDirectory(const std::filesystem::path& start) override;
  std::filesystem::path ChooseImageFile(const std::filesystem::path& start) override;
  bool OpenExternalUrl(const std::string& url) override;
  void CheckNotices(Stompforge& engine, std::string version,
                    NoticeService::Callback callback) override;
  void Tone3000Login(Stompforge& engine, Tone3000Callback callback) override;
  void Tone3000Select(Stompforge& engine, Tone3000Callback callback) override;
  void Tone3000Disconnect(Stompforge& engine) override;
  void Tone3000CancelAuthorization(Stompforge& engine) override;
  void Tone3000Search(Stompforge& engine, std::string query, int page, std::string sort,
                      Tone3000Callback callback) override;
  void Tone3000List(Stompforge& engine, std::string library, int page,
                    Tone3000Callback callback) override;
  void Tone3000Details(Stompforge& engine, std::string toneId, Tone3000Callback callback) override;
  void Tone3000Download(Stompforge& engine, std::string toneId, std::string architecture,
                        std::string modelId, Tone3000Callback callback, Tone3000Progress progress,
                        std::string jobId) override;
  void Tone3000CancelDownload(Stompforge& engine, const std::string& jobId) override;
  bool HasAudioHost(Stompforge& engine) override;

  // What every chooser answers next; a target keeps it inside FuzzHome().
  std::filesystem::path chosen;
};

}  // namespace fuzzsupport
