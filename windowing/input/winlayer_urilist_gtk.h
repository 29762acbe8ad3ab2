#pragma once
// File lists as URI lists, the one form GTK's clipboard and drag and drop carry them in.

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The local paths of a URI list (null-terminated, may be null); URIs without a path are left
// out.
std::vector<std::string> WinLayerPathsOfUris(gchar** uris);
// The file URIs of local paths; paths that make no URI are left out.
std::vector<std::string> WinLayerUrisOfPaths(const std::vector<std::string>& paths);
// Puts a URI list into a selection.
void WinLayerSetSelectionUris(GtkSelectionData* sel, const std::vector<std::string>& uris);
