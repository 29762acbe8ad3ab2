#pragma once
// The outside services the request handlers reach: choosers, links, the notices feed, the
// TONE3000 client and the standalone audio host. The default forwards to the platform and to
// the engine's own services; tests replace it through Stompforge::webServices.

#include <filesystem>
#include <string>

#include "app/PluginAPPHost.h"
#include "services/NoticeService.h"
#include "services/Tone3000Service.h"

class Stompforge;

class WebBridgeServices {
 public:
  virtual ~WebBridgeServices() = default;

  // Modal; an empty path when the user cancels.
  virtual std::filesystem::path ChooseDirectory(const std::filesystem::path& start);
  virtual std::filesystem::path ChooseImageFile(const std::filesystem::path& start);
  // False when the link could not be opened.
  virtual bool OpenExternalUrl(const std::string& url);

  // NoticeService::Check of the engine: the callback runs once on the fetch thread, or never
  // while another fetch runs. Throws std::system_error when no thread can start.
  virtual void CheckNotices(Stompforge& engine, std::string version,
                            NoticeService::Callback callback);

  // The engine's Tone3000Service; each callback runs once on a worker thread.
  virtual void Tone3000Login(Stompforge& engine, Tone3000Callback callback);
  virtual void Tone3000Select(Stompforge& engine, Tone3000Callback callback);
  virtual void Tone3000Disconnect(Stompforge& engine);
  virtual void Tone3000CancelAuthorization(Stompforge& engine);
  virtual void Tone3000Search(Stompforge& engine, std::string query, int page, std::string sort,
                              Tone3000Callback callback);
  virtual void Tone3000List(Stompforge& engine, std::string library, int page,
                            Tone3000Callback callback);
  virtual void Tone3000Details(Stompforge& engine, std::string toneId, Tone3000Callback callback);
  virtual void Tone3000Download(Stompforge& engine, std::string toneId, std::string architecture,
                                std::string modelId, Tone3000Callback callback,
                                Tone3000Progress progress, std::string jobId);
  virtual void Tone3000CancelDownload(Stompforge& engine, const std::string& jobId);

  // The standalone host of the engine (appHost); main thread.
  virtual bool HasAudioHost(Stompforge& engine);
  virtual plugin::PluginAPPHost::AudioSettingsState GetAudioSettingsState(Stompforge& engine);
  // False with `error` set when the host refused or could not apply the settings.
  virtual bool ApplyAudioSettingsState(Stompforge& engine,
                                       const plugin::PluginAPPHost::AppState& requested,
                                       std::string& error);
};

// The services of this engine: its replacement, else the platform's.
WebBridgeServices& ServicesOf(Stompforge& engine);
