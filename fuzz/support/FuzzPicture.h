#pragma once
// A picture every reader takes: a 2 x 2 PNG, as the page sends it (base64) and as its file holds.

#include <string_view>

namespace fuzzsupport {

inline constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP438HwH4QZYAwAW/"
    "oKGWP7FYAAAAAASUVORK5CYII=";

}  // namespace fuzzsupport
