/*
 * Puts the folder answers of plugin::folders into the caller's UtilString. The path functions
 * choose the variable and fallback, and the folders functions do the reading. The resource
 * searches share FindInto, which writes the found path or empties the text, and LocateResource
 * runs them in order until one succeeds. What a failure leaves in the caller's text differs from
 * function to function, so callers should not assume it was cleared.
 */
#include "framework/PlatformPaths.h"

#include <cstring>
#include <string>

#include "framework/PlatformFolders_linux.h"

namespace plugin {
namespace {

// Formatted path texts are cut at 1024 characters.
constexpr int kMaxPathText = 1024;

void SetPath(UtilString& path, const std::string& text) {
  path.Set(text.c_str());
}

// A std::string must not be built from a null pointer, so null becomes the empty text here.
std::string Text(const char* text) {
  return text ? text : "";
}

bool FindInto(const std::string& folder, const char* fileName, const char* searchExt,
              UtilString& fullPath) {
  // FindResource answers an empty folder or file name with an empty path, so a null fileName ends
  // as "not found" and empties fullPath.
  const std::string found = folders::FindResource(folder, Text(fileName), Text(searchExt));
  SetPath(fullPath, found);
  return !found.empty();
}

}  // namespace

void HostPath(UtilString& path, const char* /*bundleID*/) {
  const std::string exe = folders::Executable();
  // When the executable is unknown, path keeps what it held before; PluginPath does the same.
  if (!exe.empty()) SetPath(path, exe);
}

void PluginPath(UtilString& path, const char* /*bundleID*/) {
  std::string folder = folders::ExecutableFolder();
  if (folder.empty()) return;
  // The folder already ends in "/" when the executable lies directly under the root.
  if (!folder.ends_with('/')) folder += '/';
  SetPath(path, folder);
}

void BundleResourcePath(UtilString& path, const char* /*bundleID*/) {
  SetPath(path, folders::Resources());
}

bool IsAUv3AppExtensionBundleID(const char* bundleID) {
  // The match is case-sensitive and may lie anywhere in the identifier; null gives false.
  return bundleID && strstr(bundleID, ".AUv3") != nullptr;
}

void DesktopPath(UtilString& path) {
  SetPath(path, folders::UserDir("XDG_DESKTOP_DIR", "Desktop"));
}

void UserHomePath(UtilString& path) {
  SetPath(path, folders::Home());
}

void VST3PresetsPath(UtilString& path, const char* mfrName, const char* pluginName, bool isSystem) {
  const std::string library = isSystem
                                  ? folders::XdgFirstOfList("XDG_DATA_DIRS", "/usr/local/share")
                                  : folders::XdgBase("XDG_DATA_HOME", ".local/share");
  path.SetFormatted(kMaxPathText, "%s/Audio/Presets/%s/%s/", library.c_str(), Text(mfrName).c_str(),
                    Text(pluginName).c_str());
}

void INIPath(UtilString& path, const char* pluginName) {
  SetPath(path, folders::XdgBase("XDG_CONFIG_HOME", ".config"));
  path.AppendFormatted(kMaxPathText, "/%s", Text(pluginName).c_str());
}

void AppSupportPath(UtilString& path, bool isSystem) {
  SetPath(path, isSystem ? folders::XdgFirstOfList("XDG_CONFIG_DIRS", "/etc/xdg")
                         : folders::XdgBase("XDG_CONFIG_HOME", ".config"));
}

void AppGroupContainerPath(UtilString& path, const char* /*appGroupID*/) {
  path.Set("");
}

void SharedMusicPath(UtilString& path) {
  SetPath(path, folders::UserDir("XDG_MUSIC_DIR", "Music"));
}

bool GetResourcePathFromBundle(const char* fileName, const char* searchExt, UtilString& fullPath,
                               const char* /*bundleID*/) {
  return FindInto(folders::Resources(), fileName, searchExt, fullPath);
}

bool GetResourcePathFromSharedLocation(const char* fileName, const char* searchExt,
                                       UtilString& fullPath, const char* sharedResourcesSubPath) {
  // Checked before the path is put together, because adding a null char pointer to a std::string
  // is undefined.
  if (!sharedResourcesSubPath) {
    fullPath.Set("");
    return false;
  }
  const std::string folder =
      folders::UserDir("XDG_MUSIC_DIR", "Music") + "/" + sharedResourcesSubPath + "/Resources";
  return FindInto(folder, fileName, searchExt, fullPath);
}

bool LocateResource(const char* fileNameOrResID, const char* type, UtilString& result,
                    const char* bundleID, void* /*context*/, const char* sharedResourcesSubPath) {
  // This early return leaves result untouched, whereas the searches below empty it when they fail.
  if (!fileNameOrResID || !*fileNameOrResID) return false;
  if (GetResourcePathFromBundle(fileNameOrResID, type, result, bundleID)) return true;
  if (GetResourcePathFromSharedLocation(fileNameOrResID, type, result, sharedResourcesSubPath)) {
    return true;
  }
  // The last resort takes the name as a path, relative to the working directory unless absolute.
  // The extension in type is not compared here, unlike in the two searches above.
  if (folders::IsRegularFile(fileNameOrResID)) {
    result.Set(fileNameOrResID);
    return true;
  }
  return false;
}

bool AppIsSandboxed() {
  return false;
}
bool IsXPCAuHost() {
  return false;
}
bool IsOOPAuv3AppExtension() {
  return false;
}

}  // namespace plugin
