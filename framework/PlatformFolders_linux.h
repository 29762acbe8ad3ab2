#pragma once
// The Linux answers behind the framework's platform paths, as plain texts. Each call reads the
// environment again, so tests can point HOME and XDG_* at a temporary folder.

#include <string>
#include <string_view>

namespace plugin::folders {

// $HOME; else the password database's home; else the working directory.
std::string Home();

// An XDG base folder: the variable when it holds an absolute path, else $HOME/fallback.
std::string XdgBase(const char* variable, const char* homeRelativeFallback);

// The first absolute entry of a colon-separated XDG list variable, else fallback.
std::string XdgFirstOfList(const char* variable, const char* fallback);

// A user folder named in $XDG_CONFIG_HOME/user-dirs.dirs (key such as "XDG_MUSIC_DIR"),
// else $HOME/homeRelativeFallback.
std::string UserDir(const char* key, const char* homeRelativeFallback);

// The user's temporary folder: $TMPDIR, else $XDG_RUNTIME_DIR (each only when absolute), else
// "/tmp"; without a trailing "/".
std::string Temporary();

// The running executable's path and the folder holding it; empty when unknown.
std::string Executable();
std::string ExecutableFolder();

// The application's resource folder: "resources" beside the executable (build tree), else
// "<prefix>/share/stompforge" for an executable installed in "<prefix>/bin".
std::string Resources();

// resourceFolder + "/" + fileName when fileName's extension (text after its last ".", the
// whole name when there is none) equals searchExt without regard to case and a regular file
// is there; empty otherwise. The file name keeps its own case.
std::string FindResource(const std::string& resourceFolder, std::string_view fileName,
                         std::string_view searchExt);

bool IsRegularFile(const std::string& path);

}  // namespace plugin::folders
