// ShellExecute with the desktop's default applications (GIO).

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string>

#include "windowing/shell/winlayer_shell.h"

namespace {

// "" is the text editor: the default application for plain text. "Name.app" is looked up as
// the desktop entry "name.desktop".
GAppInfo* Application(const std::string& name) {
  // Either look-up can come back null, which Launch answers with false. A result is a reference
  // that Launch takes over.
  if (name.empty()) return g_app_info_get_default_for_type("text/plain", FALSE);
  std::string id = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
  // ASCII lowering keeps the id the same in every locale.
  for (char& c : id) c = static_cast<char>(g_ascii_tolower(c));
  return G_APP_INFO(g_desktop_app_info_new((id + ".desktop").c_str()));
}

bool OpenUri(const std::string& uri) {
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

// The argument may be a path, relative ones included, or a URI: GIO tells them apart. Both the
// file object and the URI text belong to this function and are released on success and failure
// alike.
bool OpenPath(const std::string& path) {
  GFile* f = g_file_new_for_commandline_arg(path.c_str());
  gchar* uri = g_file_get_uri(f);
  const bool ok = uri && OpenUri(uri);
  g_free(uri);
  g_object_unref(f);
  return ok;
}

// Consumes the caller's reference to app. A null path starts the application with no document.
bool Launch(GAppInfo* app, const std::string* path) {
  if (!app) return false;
  GList* files = nullptr;
  if (path) files = g_list_append(files, g_file_new_for_commandline_arg(path->c_str()));
  const bool ok = g_app_info_launch(app, files, nullptr, nullptr);
  // The list owns its file object, so freeing the list must also drop that reference; an empty
  // list is null and needs nothing.
  g_list_free_full(files, g_object_unref);
  g_object_unref(app);
  return ok;
}

}  // namespace

int ShellExecute(HWND, const char*, const char* file, const char* parameters, const char*, int) {
  const WinLayerShellRequest r = WINLAYER_ParseShellRequest(file, parameters);
  switch (r.kind) {
    case WinLayerShellRequest::Url:
      return OpenUri(r.target) ? 1 : 0;
    case WinLayerShellRequest::OpenWith:
      return Launch(Application(r.application), &r.target) ? 1 : 0;
    // The parser has already reduced a selection to its folder, so both kinds open a path the same
    // way and no item is highlighted.
    case WinLayerShellRequest::SelectInFolder:
    case WinLayerShellRequest::Open:
      return OpenPath(r.target) ? 1 : 0;
    case WinLayerShellRequest::LaunchApplication:
      return Launch(Application(r.application), nullptr) ? 1 : 0;
    case WinLayerShellRequest::None:
      break;
  }
  return 0;
}
