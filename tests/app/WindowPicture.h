#pragma once
// A window's pixels as X holds them: without WebKit's compositing the page draws into the
// window itself, so this is what the user sees.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#include "tests/app/ProgramProcess.h"

namespace plugin::test {

// `rows` rows from `top` down (all from there when negative); empty when the window could not
// be read or is shorter.
inline Picture WindowPicture(Display* display, Window window, int top = 0, int rows = -1) {
  Picture picture;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return picture;
  if (rows < 0) rows = attributes.height - top;
  if (top < 0 || rows <= 0 || top + rows > attributes.height) return picture;
  XImage* image = XGetImage(display, window, 0, top, attributes.width, rows, AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.width = image->width;
  picture.height = image->height;
  picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
  XDestroyImage(image);
  return picture;
}

}  // namespace plugin::test
