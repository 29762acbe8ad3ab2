// File choosers on GTK: the chooser dialog runs in a nested loop; its filter list stands for the
// "File type:" box, one case-insensitive filter per pair of the caller's list but "*.*", and a
// template dialog is its extra widget.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "windowing/menus/winlayer_filechooser.h"
#include "windowing/menus/winlayer_modalmenu_gtk.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_placed_gtk.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// Object data key under which each filter carries its pattern list after the first '.'.
// BrowseForSaveFile reads it back to learn the selected type.
constexpr char kTypeKey[] = "winlayer-save-type";

// "wav" as "[wW][aA][vV]": GTK's patterns compare case.
std::string CaseFreeGlob(const std::string& ext) {
  std::string glob = "*.";
  for (char c : ext) {
    // The ASCII functions do not depend on the locale. Digits and bytes outside ASCII have no case
    // and pass through: "mp3" becomes "*.[mM][pP]3".
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      glob += c;
    } else {
      glob += std::string("[") + lower + upper + "]";
    }
  }
  return glob;
}

// Adds the filters; the one naming the initial file's extension is selected, else the first.
void AddFilters(GtkFileChooser* chooser, const char* filters, const std::string& initialFile) {
  const size_t dot = initialFile.rfind('.');
  const std::string initialExt = dot == std::string::npos ? "" : initialFile.substr(dot + 1);
  GtkFileFilter* selected = nullptr;
  for (const auto& pair : WINLAYER_Internal_FilterPairs(filters)) {
    // Skipped pairs add no entry to the box, so a list holding only "*.*" leaves the chooser
    // without filters.
    if (!*pair.patterns || std::strcmp(pair.patterns, "*.*") == 0) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, pair.description);
    const char* type = std::strchr(pair.patterns, '.');
    // The pointer goes into the caller's list and is not copied or freed by the filter. That holds
    // because the dialog is destroyed before the caller gets control back.
    g_object_set_data(G_OBJECT(filter), kTypeKey, const_cast<char*>(type ? type + 1 : nullptr));
    // The extension parser takes a whole list, so the pair is wrapped as one with a dummy
    // description: "x", NUL, the patterns, NUL. The string's own terminator then serves as the
    // empty string that closes the list.
    const std::string one = std::string("x") + '\0' + pair.patterns + '\0';  // this pair alone
    for (const auto& ext : extensionsFromList(one.c_str(), nullptr)) {
      gtk_file_filter_add_pattern(filter, CaseFreeGlob(ext).c_str());
      // The first filter with a matching extension wins; later matches do not replace it.
      if (!selected && !initialExt.empty() &&
          g_ascii_strcasecmp(ext.c_str(), initialExt.c_str()) == 0) {
        selected = filter;
      }
    }
    // The chooser takes ownership of the filter, so it is not released here and the selected
    // pointer stays valid.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!selected) {
    // Only the list cells belong to the caller; the filters in it stay the chooser's.
    GSList* all = gtk_file_chooser_list_filters(chooser);
    if (all) selected = GTK_FILE_FILTER(all->data);
    g_slist_free(all);
  }
  if (selected) gtk_file_chooser_set_filter(chooser, selected);
}

GtkWidget* NewChooser(const char* title, GtkFileChooserAction action, const char* accept) {
  // The buttons are pairs of label and response, ended by the last null. Run compares with the
  // accept response given here. There is no parent window.
  return gtk_file_chooser_dialog_new(title ? title : "", nullptr, action, "_Cancel",
                                     GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
}

// Callback that AddTemplate hands over together with the dialog, which arrives here as the chooser
// argument.
void PlaceExtra(GtkWidget* view, gpointer chooser) {
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), view);
}

// The template dialog below the chooser's controls, when one was set for it.
HWND AddTemplate(GtkWidget* dialog, const WinLayerChooserTemplate& t) {
  if (!t.id) return nullptr;
  return WinLayerCreatePlacedDialog(t.head, static_cast<uint64_t>(t.id), PlaceExtra, dialog, t.proc,
                                    0);
}

// The template hears WM_DESTROY before the chooser goes.
void Close(GtkWidget* dialog, HWND extra) {
  // Destroying the dialog takes its child widgets with it, so the template has to be destroyed
  // first, while its widgets still exist. extra is null when no template was set.
  if (extra) DestroyWindow(extra);
  gtk_widget_destroy(dialog);
}

void StartIn(GtkFileChooser* chooser, const std::string& folder) {
  // With an empty folder the toolkit picks the starting place.
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

// The chooser's answer: true when accepted.
bool Run(GtkWidget* dialog) {
  // Lives until the function returns, so it spans the whole nested loop.
  WinLayerModalMenuScope menu;
  return gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
}

std::string FileNameOf(GtkFileChooser* chooser) {
  // The name is a new string, or null when the choice has no local path; null becomes an empty
  // string, which the callers treat as nothing chosen.
  gchar* name = gtk_file_chooser_get_filename(chooser);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

}  // namespace

BOOL BrowseForSaveFile(const char* title, const char* initialDir, const char* initialFile,
                       const char* filters, char* buf, int bufSize) {
  // Taken before the buffer check, so a call refused for its buffer still uses up the template and
  // the next chooser does not show it by mistake.
  const WinLayerChooserTemplate extraTemplate = WINLAYER_Internal_TakeChooserTemplate();
  if (!buf || bufSize < 1) return FALSE;
  const std::vector<std::string> extensions = extensionsFromList(filters, nullptr);
  GtkWidget* dialog = NewChooser(title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  const HWND extra = AddTemplate(dialog, extraTemplate);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  AddFilters(chooser, filters, initialFile ? initialFile : "");
  std::string folder, name;
  // The extension is cut from the suggested name because SaveName adds one afterwards, following
  // the type selected by then.
  WINLAYER_Internal_InitialName(initialFile, initialDir, filters, true, &folder, &name);
  StartIn(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  BOOL chosen = FALSE;
  if (Run(dialog)) {
    // The filter and the path are read while the dialog is still alive; Close destroys both the
    // chooser and its filters.
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    const char* type =
        filter ? static_cast<const char*>(g_object_get_data(G_OBJECT(filter), kTypeKey)) : nullptr;
    const std::string path = FileNameOf(chooser);
    if (!path.empty()) {
      // A final path too long for buf makes the result FALSE, the same as a cancel.
      chosen = WINLAYER_Internal_CopyWholePath(
          buf, bufSize, WINLAYER_Internal_SaveName(path, extensions, type, initialFile));
    }
  }
  Close(dialog, extra);
  return chosen;
}

char* BrowseForFiles(const char* title, const char* initialDir, const char* initialFile,
                     bool allowMultiple, const char* filters) {
  GtkWidget* dialog = NewChooser(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Takes the pending template even when its id is 0, which AddTemplate turns into no extra
  // dialog.
  const HWND extra = AddTemplate(dialog, WINLAYER_Internal_TakeChooserTemplate());
  gtk_file_chooser_set_select_multiple(chooser, allowMultiple);
  AddFilters(chooser, filters, initialFile ? initialFile : "");
  std::string folder, name;
  WINLAYER_Internal_InitialName(initialFile, initialDir, filters, false, &folder, &name);
  StartIn(chooser, folder);
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::vector<std::string> paths;
  if (Run(dialog)) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    // The paths are copied into strings, after which both the list and its names are freed.
    for (GSList* l = names; l; l = l->next) paths.emplace_back(static_cast<char*>(l->data));
    g_slist_free_full(names, g_free);
  }
  Close(dialog, extra);
  // Covers a cancel as well as an accepted dialog that gave no local path.
  if (paths.empty()) return nullptr;
  std::string out;
  if (paths.size() == 1 || !allowMultiple) {
    // One path "/a" takes 4 bytes in the result: two characters, this NUL and the closing one.
    out = paths[0] + '\0';
  } else {
    // The leading NUL tells the caller that several paths follow. "/a" and "/b" become NUL, "/a",
    // NUL, "/b", NUL, NUL: 8 bytes.
    out += '\0';
    for (const auto& p : paths) out += p + '\0';
  }
  // The closing NUL comes with the copy.
  char* result = static_cast<char*>(std::malloc(out.size() + 1));
  // Copies one byte more than size() to bring the terminator along. When malloc fails the result
  // is null, which looks like nothing chosen.
  if (result) std::memcpy(result, out.c_str(), out.size() + 1);
  return result;
}

BOOL BrowseForDirectory(const char* title, const char* initialDir, char* buf, int bufSize) {
  GtkWidget* dialog = NewChooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Lets the user make a new folder inside the chooser.
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  const HWND extra = AddTemplate(dialog, WINLAYER_Internal_TakeChooserTemplate());
  StartIn(GTK_FILE_CHOOSER(dialog), initialDir ? initialDir : "");
  std::string path;
  // The path is copied out before Close; after a cancel it stays empty.
  if (Run(dialog)) path = FileNameOf(chooser);
  Close(dialog, extra);
  if (path.empty()) return FALSE;
  // Without a buffer the choice alone is the answer.
  if (!buf || bufSize < 1) return TRUE;
  // A folder that does not fit gives FALSE although one was chosen.
  return WINLAYER_Internal_CopyWholePath(buf, bufSize, path);
}
