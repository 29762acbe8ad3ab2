#pragma once
// Folders and resource files of this machine, and what kind of process the plug-in runs in.
// Results go into a caller's UtilString. Any thread; each call reads the environment again.
//
// On this platform every bundle identifier names the one application: its executable, and its
// resource folder ("resources" beside the executable in the build tree, else
// "<prefix>/share/stompforge"). The user's "Library" is $XDG_DATA_HOME, Application Support is
// $XDG_CONFIG_HOME, Desktop and Music come from user-dirs.dirs.

#include "framework/UtilString.h"

namespace plugin {

// The running executable.
void HostPath(UtilString& path, const char* bundleID);
// The folder holding the executable, followed by "/".
void PluginPath(UtilString& path, const char* bundleID);
void BundleResourcePath(UtilString& path, const char* bundleID);
bool IsAUv3AppExtensionBundleID(const char* bundleID);
void DesktopPath(UtilString& path);
void UserHomePath(UtilString& path);
// "<library>/Audio/Presets/<mfrName>/<pluginName>/", the library being $XDG_DATA_HOME, or the
// first of $XDG_DATA_DIRS (default /usr/local/share) when isSystem.
void VST3PresetsPath(UtilString& path, const char* mfrName, const char* pluginName, bool isSystem);
// "$XDG_CONFIG_HOME/<pluginName>".
void INIPath(UtilString& path, const char* pluginName);
// $XDG_CONFIG_HOME, or the first of $XDG_CONFIG_DIRS (default /etc/xdg) when isSystem.
void AppSupportPath(UtilString& path, bool isSystem);
// Application groups do not exist here: always the empty text.
void AppGroupContainerPath(UtilString& path, const char* appGroupID);
void SharedMusicPath(UtilString& path);

// fileName (which may hold folders, such as "web/index.html") inside the resource folder, when
// its extension equals searchExt without regard to case and the file is there; fullPath keeps
// the file name's own case. Otherwise fullPath is emptied and the result is false.
bool GetResourcePathFromBundle(const char* fileName, const char* searchExt, UtilString& fullPath,
                               const char* bundleID);
// The same inside "<Music>/<sharedResourcesSubPath>/Resources".
bool GetResourcePathFromSharedLocation(const char* fileName, const char* searchExt,
                                       UtilString& fullPath, const char* sharedResourcesSubPath);
// The bundle, then the shared location, then fileNameOrResID as a path of its own.
bool LocateResource(const char* fileNameOrResID, const char* type, UtilString& result,
                    const char* bundleID, void* context, const char* sharedResourcesSubPath);

// No sandbox, XPC host or app extension exists here: all false.
bool AppIsSandboxed();
bool IsXPCAuHost();
bool IsOOPAuv3AppExtension();

}  // namespace plugin
