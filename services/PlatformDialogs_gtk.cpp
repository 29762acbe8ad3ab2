// Choosers and external links on GTK.
#include "services/PlatformDialogs_gtk.h"

#include "framework/ModalChooserMark.h"
#include "services/PlatformDialogs.h"

#include <gio/gio.h>

#include <algorithm>
#include <string>

namespace {

// RunOpenPanel calls this hook right before each dialog runs; null skips the call. It has no lock
// because choosers and the test setter belong to the main thread.
PlatformDialogs::ChooserHook gChooserHook = nullptr;

// Judges by what follows the last dot: "pedal.old.PNG" gives "png" and passes, while "png" without
// a dot fails. The ASCII lowering keeps the result the same in every locale.
bool IsImageName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return extension == "png" || extension == "jpg" || extension == "jpeg";
}

// An entry whose display name GTK does not supply is filtered out instead of being read through a
// null pointer.
gboolean IsImageEntry(const GtkFileFilterInfo* info, gpointer) {
  return info->display_name && IsImageName(info->display_name);
}

gboolean RunHeldWorkOnce(gpointer) {
  plugin::RunHeldWork();
  return G_SOURCE_REMOVE;
}

// Both choosers run through here; directories picks the title, the action and whether image rules
// apply. The mark is held until return, so a chooser requested while this one is open gets an
// empty path instead of a second dialog.
std::filesystem::path RunOpenPanel(bool directories, const std::filesystem::path& start) {
  plugin::ModalChooserMark mark;
  if (!mark.IsHeld()) return {};
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      directories ? "Choose a Folder" : "Choose an Image", PlatformDialogs::ActiveWindow(),
      directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  // Limits the choice to local files, since the result is handed on as a file system path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!directories) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Images (png, jpg, jpeg)");
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, IsImageEntry, nullptr,
                               nullptr);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  if (gChooserHook) gChooserHook(GTK_DIALOG(dialog));

  std::filesystem::path chosen;
  // Blocks here in a nested main loop, so other main thread handlers can run before it returns.
  // Any response but accept, closing the window included, leaves chosen empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // File names stay bytes: the chooser's name is in the file system's own encoding.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    // The path copies the bytes, so GTK's string can be freed right after. It is null when the
    // selection has no local path.
    if (name) chosen = name;
    g_free(name);
  }
  gtk_widget_destroy(dialog);
  // The location field takes any typed name past the filter.
  if (!directories && !IsImageName(chosen.filename().string())) chosen.clear();
  // Page messages that came during the chooser follow once the caller is done.
  g_idle_add(RunHeldWorkOnce, nullptr);
  return chosen;
}

}  // namespace

// Stops at the first active window. Only the list is freed, as the windows still belong to GTK;
// null results when the focus is in another program.
GtkWindow* PlatformDialogs::ActiveWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* item = windows; item && !active; item = item->next)
    if (gtk_window_is_active(GTK_WINDOW(item->data))) active = GTK_WINDOW(item->data);
  g_list_free(windows);
  return active;
}

PlatformDialogs::ChooserHook PlatformDialogs::SetChooserHookForTests(ChooserHook hook) {
  const ChooserHook previous = gChooserHook;
  gChooserHook = hook;
  return previous;
}

std::filesystem::path PlatformDialogs::ChooseDirectory(const std::filesystem::path& start) {
  return RunOpenPanel(true, start);
}

std::filesystem::path PlatformDialogs::ChooseImageFile(const std::filesystem::path& start) {
  return RunOpenPanel(false, start);
}

bool PlatformDialogs::OpenExternalUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  // Copied before the unref, because the returned text belongs to the URI object.
  const std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https") return false;
  // GIO hands the link to the default browser directly, with no shell in between.
  return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}
