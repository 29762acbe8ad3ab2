/*
 * Turns the two strings of a shell request into a kind, a target and an application by string
 * tests alone, without touching the file system. The order of the tests decides the result: web
 * addresses first, then the special program names, then a file with parameters, and last the
 * single string that remains. util_remove_filepart does the cutting for the folder branch and
 * edits the buffer it is given.
 */
#include "windowing/shell/winlayer_shell.h"

#include <strings.h>

#include <cstring>

namespace {

bool Is(const std::string& s, const char* name) {
  return strcasecmp(s.c_str(), name) == 0;
}

bool StartsNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

char util_remove_filepart(char* path) {
  if (!path) return 0;
  for (size_t i = std::strlen(path); i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') {
      const char c = path[i];
      path[i] = '\0';
      return c;
    }
  }
  path[0] = '\0';
  return 0;
}

WinLayerShellRequest WINLAYER_ParseShellRequest(const char* fileIn, const char* paramsIn) {
  std::string file = fileIn ? fileIn : "", params = paramsIn ? paramsIn : "";
  WinLayerShellRequest r;
  if (StartsNoCase(file, "http://") || StartsNoCase(file, "https://")) {
    r.kind = WinLayerShellRequest::Url;
    r.target = file;
    return r;
  }
  bool textEditor = false;
  if (Is(file, "explorer.exe")) file.clear();
  if (Is(file, "notepad.exe") || Is(file, "notepad")) {
    file.clear();
    textEditor = true;
  }
  if (Is(params, "explorer.exe")) params.clear();
  if ((!file.empty() || textEditor) && !params.empty()) {
    r.kind = WinLayerShellRequest::OpenWith;
    r.application = file;
    r.target = params;
    return r;
  }
  if (textEditor && params.empty()) {
    r.kind = WinLayerShellRequest::LaunchApplication;  // the text editor itself
    return r;
  }
  // With "explorer.exe" cleared, the parameters take the file's place: ("explorer.exe", "/tmp")
  // opens /tmp.
  const std::string target = !file.empty() ? file : params;
  if (target.empty()) return r;
  if (target.rfind("/select,\"", 0) == 0) {
    std::string path = target.substr(9);
    const size_t quote = path.find('"');
    if (quote != std::string::npos) path.resize(quote);
    if (path.empty() || path.find_first_of("/\\") == std::string::npos) return r;
    util_remove_filepart(path.data());
    // The cut only wrote a terminator into the buffer, so the string's length must follow it.
    // "/home/a.txt" becomes "/home"; "/a.txt" becomes "", which stands for the root below.
    path.resize(std::strlen(path.c_str()));
    r.kind = WinLayerShellRequest::SelectInFolder;
    r.target = path.empty() ? "/" : path;
    return r;
  }
  if (target.size() >= 5 && Is(target.substr(target.size() - 4), ".app")) {
    r.kind = WinLayerShellRequest::LaunchApplication;
    r.application = target;
    return r;
  }
  r.kind = WinLayerShellRequest::Open;
  r.target = target;
  return r;
}
