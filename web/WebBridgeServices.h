#pragma once
// The outside services the request handlers reach: choosers and links. The default
// forwards to the platform; tests replace it through Stompforge::webServices.

#include <filesystem>
#include <string>

class Stompforge;

class WebBridgeServices {
 public:
  virtual ~WebBridgeServices() = default;

  // Modal; an empty path when the user cancels.
  virtual std::filesystem::path ChooseDirectory(const std::filesystem::path& start);
  virtual std::filesystem::path ChooseImageFile(const std::filesystem::path& start);
  // False when the link could not be opened.
  virtual bool OpenExternalUrl(const std::string& url);
};

// The services of this engine: its replacement, else the platform's.
WebBridgeServices& ServicesOf(Stompforge& engine);
