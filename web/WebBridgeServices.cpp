#include "web/WebBridgeServices.h"

#include "engine/Stompforge.h"
#include "services/PlatformDialogs.h"

std::filesystem::path WebBridgeServices::ChooseDirectory(const std::filesystem::path& start) {
  return PlatformDialogs::ChooseDirectory(start);
}

std::filesystem::path WebBridgeServices::ChooseImageFile(const std::filesystem::path& start) {
  return PlatformDialogs::ChooseImageFile(start);
}

bool WebBridgeServices::OpenExternalUrl(const std::string& url) {
  return PlatformDialogs::OpenExternalUrl(url);
}

WebBridgeServices& ServicesOf(Stompforge& engine) {
  static WebBridgeServices platform;
  return engine.webServices ? *engine.webServices : platform;
}
