// The layer's clipboard over GTK's CLIPBOARD selection. Reads wait in a nested main loop.

#include <string>
#include <vector>

#include "windowing/input/winlayer_clipboard.h"
#include "windowing/input/winlayer_input_gtk_internal.h"
#include "windowing/input/winlayer_urilist_gtk.h"

namespace {

constexpr const char* kUriList = "text/uri-list";

// What this process offers while it owns the clipboard.
struct Offer {
  bool hasText = false;
  std::string text;
  std::vector<std::string> uris;
  std::vector<WinLayerPasteboard::Item> data;
};

// GTK hands these numbers back to Provide, where they select the part of the offer to send.
enum : guint { kInfoText = 1, kInfoUris = 2, kInfoData = 3 };

GtkClipboard* Board() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Runs whenever someone asks for the contents, possibly several times for one offer, so it only
// reads the offer.
void Provide(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  if (info == kInfoText) {
    gtk_selection_data_set_text(sel, offer->text.c_str(), static_cast<gint>(offer->text.size()));
  } else if (info == kInfoUris) {
    WinLayerSetSelectionUris(sel, offer->uris);
  } else {
    // All data items share kInfoData, so the requested target's name picks the item. Without a
    // match the selection is left unset.
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(sel));
    for (const auto& item : offer->data) {
      if (item.type != name) continue;
      // The 8 is the unit size in bits: the data goes out as plain bytes and its length counts
      // bytes.
      gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                             reinterpret_cast<const guchar*>(item.bytes.data()),
                             static_cast<gint>(item.bytes.size()));
      break;
    }
    g_free(name);
  }
}

// GTK calls this when the contents are replaced or cleared, which ends its hold on the offer.
void Release(GtkClipboard*, gpointer data) {
  delete static_cast<Offer*>(data);
}

class GtkPasteboard : public WinLayerPasteboard {
 public:
  std::vector<std::string> Types() override {
    std::vector<std::string> out;
    GdkAtom* targets = nullptr;
    gint n = 0;
    // Failure to get targets counts as an empty clipboard. On success the array and each name are
    // separate allocations, freed separately.
    if (!gtk_clipboard_wait_for_targets(Board(), &targets, &n)) return out;
    for (gint i = 0; i < n; ++i) {
      gchar* name = gdk_atom_name(targets[i]);
      out.emplace_back(name);
      g_free(name);
    }
    g_free(targets);
    return out;
  }
  bool HasFileList() override { return gtk_clipboard_wait_is_uris_available(Board()); }
  // GTK converts the text to UTF-8 whatever form the owner offers; out is untouched on failure.
  bool Text(std::string* out) override {
    gchar* text = gtk_clipboard_wait_for_text(Board());
    if (!text) return false;
    *out = text;
    g_free(text);
    return true;
  }
  std::vector<std::string> FilePaths() override {
    gchar** uris = gtk_clipboard_wait_for_uris(Board());
    std::vector<std::string> out = WinLayerPathsOfUris(uris);
    g_strfreev(uris);
    return out;
  }
  bool Data(const std::string& type, std::string* out) override {
    GtkSelectionData* sel =
        gtk_clipboard_wait_for_contents(Board(), gdk_atom_intern(type.c_str(), FALSE));
    if (!sel) return false;
    const gint n = gtk_selection_data_get_length(sel);
    // GTK reports a failed retrieval as a negative length, whereas zero is valid, empty data.
    const bool ok = n >= 0;
    if (ok)
      out->assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(sel)),
                  static_cast<size_t>(n));
    gtk_selection_data_free(sel);
    return ok;
  }
  void Write(bool hasText, const std::string& text, const std::vector<std::string>& files,
             const std::vector<Item>& data) override {
    // Holds copies because requests arrive after Write has returned and its arguments may be gone.
    auto* offer = new Offer{hasText, text, WinLayerUrisOfPaths(files), data};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (hasText) gtk_target_list_add_text_targets(list, kInfoText);
    if (!offer->uris.empty())
      gtk_target_list_add(list, gdk_atom_intern_static_string(kUriList), 0, kInfoUris);
    for (const Item& item : data)
      gtk_target_list_add(list, gdk_atom_intern(item.type.c_str(), FALSE), 0, kInfoData);
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    // On success GTK owns the offer and frees it through Release. On failure it ignores the
    // callbacks, so the offer is deleted here; with n == 0 it was never handed over.
    if (n == 0 || !gtk_clipboard_set_with_data(Board(), targets, static_cast<guint>(n), Provide,
                                               Release, offer)) {
      if (n == 0) gtk_clipboard_clear(Board());  // only an unusable file list: emptied
      delete offer;
    } else {
      // No target list means every offered form may be stored by a clipboard manager, so the
      // contents can outlast this process.
      gtk_clipboard_set_can_store(Board(), nullptr, 0);
    }
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
  }
};

}  // namespace

void WinLayerInstallPasteboard() {
  // Static because WINLAYER_SetPasteboard keeps the bare pointer; calling again installs the same
  // object.
  static GtkPasteboard board;
  WINLAYER_SetPasteboard(&board);
}
