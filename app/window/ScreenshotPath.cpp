/*
 * Joins the temporary folder and a local time to the second into a PNG path; two calls within the
 * same second get the same path.
 */
#include <string>
#include <vector>

#include "app/window/Screenshots.h"
#include "windowing/system/winlayer_misc.h"

namespace plugin {

std::string MakeScreenshotPath(const std::tm& localTime) {
  std::vector<char> folder(GetTempPath(0, nullptr) + 1, '\0');
  GetTempPath(static_cast<DWORD>(folder.size()), folder.data());
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &localTime);
  return std::string(folder.data()) + "Stompforge_screenshot_" + stamp + ".png";
}

}  // namespace plugin
