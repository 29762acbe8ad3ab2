#pragma once
// A fixture pedal with pictures, for the tests that show the page: in a web view of their own
// and in the program itself.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>

#include "tests/support/TestFolder.h"

namespace testsupport {

// A PNG of one colour, 0xRRGGBB; false when it could not be written.
inline bool WriteSolidPng(const std::filesystem::path& path, int width, int height, uint32_t rgb) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!picture) return false;
  gdk_pixbuf_fill(picture, (rgb << 8) | 0xffu);
  const gboolean saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

// One advanced pedal, "Test Pedal": a 300 x 255 green picture with one light knob in its
// middle. False when a picture could not be written.
inline bool WriteFixturePedal(const std::filesystem::path& pedals) {
  const std::filesystem::path folder = pedals / "Test Pedal";
  std::filesystem::create_directories(folder / "NAM");
  WriteFile(folder / "config.json",
            R"({"id": "test-pedal", "name": "Test Pedal", "manufacturer": "Fixture",
                "knobs": [{"label": "Gain", "x": 150, "y": 120, "sz": 40,
                           "daw_parameter": 1, "knob_img": "knob.png"}]})");
  return WriteSolidPng(folder / "background.png", 300, 255, 0x009933) &&
         WriteSolidPng(folder / "knob.png", 40, 40, 0xe6e6e6);
}

}  // namespace testsupport
