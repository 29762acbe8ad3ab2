#pragma once
// Opening URLs, files, folders and applications with the desktop's default applications.
// Main thread only.

#include <string>

#include "windowing/system/winlayer_types.h"

// 1 when the desktop accepted the request, else 0. "notepad" (or "notepad.exe") stands for
// the text editor, "explorer.exe" for nothing; "/select,\"path\"" opens the path's folder.
int ShellExecute(HWND ignored, const char* verb, const char* file, const char* parameters,
                 const char* directory, int show);

// Cuts a path at its last '/' or '\\' and returns that character; a path without either
// becomes "" and the answer is 0.
char util_remove_filepart(char* path);

// What ShellExecute does, decided without a display.
struct WinLayerShellRequest {
  enum Kind { None, Url, OpenWith, SelectInFolder, LaunchApplication, Open } kind = None;
  std::string target;       // the URL, file or folder
  std::string application;  // OpenWith and LaunchApplication: the application ("" the text editor)
};
WinLayerShellRequest WINLAYER_ParseShellRequest(const char* file, const char* parameters);
