/*
 * Converts between local file names and the file URIs that GTK selections carry. GLib does the
 * escaping, and each string it allocates is freed once a std::string holds the copy.
 */
#include "windowing/input/winlayer_urilist_gtk.h"

std::vector<std::string> WinLayerPathsOfUris(gchar** uris) {
  std::vector<std::string> out;
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path && *path) out.emplace_back(path);
    g_free(path);
  }
  return out;
}

std::vector<std::string> WinLayerUrisOfPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri) out.emplace_back(uri);
    g_free(uri);
  }
  return out;
}

void WinLayerSetSelectionUris(GtkSelectionData* sel, const std::vector<std::string>& uris) {
  // Holds borrowed pointers into uris; the closing null ends the array for GTK.
  std::vector<gchar*> list;
  for (const std::string& u : uris) list.push_back(const_cast<gchar*>(u.c_str()));
  list.push_back(nullptr);
  gtk_selection_data_set_uris(sel, list.data());
}
