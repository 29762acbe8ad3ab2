/*
 * Decodes JPEG bytes with gdk-pixbuf and encodes their pixels as a PNG in memory. The in-place
 * conversion checks the picture first, decodes only a usable JPEG, and checks the result again
 * before it replaces the caller's bytes. The last function puts that verdict into words.
 */
#include "authoring/PictureConversion.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "authoring/PictureChecks.h"

namespace authoring {

std::optional<std::vector<uint8_t>> JpegAsPng(std::span<const uint8_t> jpeg) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", &error);
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const bool isDecoded = gdk_pixbuf_loader_write(loader, jpeg.data(), jpeg.size(), &error) &&
                         gdk_pixbuf_loader_close(loader, &error);
  // Cleared here because the save below takes the same pointer, which GLib wants null on entry.
  g_clear_error(&error);
  // The loader owns this pixbuf, so only the turned one is released separately below.
  GdkPixbuf* decoded = isDecoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* turned = decoded ? gdk_pixbuf_apply_embedded_orientation(decoded) : nullptr;
  // A failed write skips the close in the condition above, and a loader must be closed before its
  // last reference goes.
  if (!isDecoded) (void)gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<std::vector<uint8_t>> png;
  gchar* buffer = nullptr;
  gsize size = 0;
  // A low compression level: a photo's PNG is large whatever the level, and this runs while
  // the page waits.
  if (turned && gdk_pixbuf_save_to_buffer(turned, &buffer, &size, "png", &error, "compression",
                                          "3", nullptr))
    png.emplace(reinterpret_cast<const uint8_t*>(buffer),
                reinterpret_cast<const uint8_t*>(buffer) + size);
  g_clear_error(&error);
  g_free(buffer);
  if (turned) g_object_unref(turned);
  g_object_unref(loader);
  return png;
}

PictureVerdict ConvertToPng(std::vector<uint8_t>& bytes) {
  const PictureVerdict verdict = CheckPicture(bytes);
  // A usable picture that is no JPEG is a PNG.
  if (verdict != PictureVerdict::kUsable || bytes[0] != 0xFF) return verdict;
  std::optional<std::vector<uint8_t>> png = JpegAsPng(bytes);
  if (!png) return PictureVerdict::kNotAPicture;
  // Pixels that fit within 16 MiB as a JPEG can exceed it as a PNG.
  const PictureVerdict converted = CheckPicture(*png);
  if (converted == PictureVerdict::kUsable) bytes = std::move(*png);
  return converted;
}

const char* StoredAsPng(std::vector<uint8_t>& bytes) {
  return PedalPictureRefusal(ConvertToPng(bytes));
}

}  // namespace authoring
