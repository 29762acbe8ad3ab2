#pragma once
// A picture a chooser picked, before the page is given it: it passes the check of every stored
// picture (authoring/PictureChecks.h), so that the page never decodes more than a stored
// picture may ask of it. UI thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace webbridge {

struct ChosenPicture {
  std::string dataUrl;  // "data:image/png;base64,..." or image/jpeg, by its bytes; empty if refused
  std::string refusal;  // why it cannot be used, `subject` first; empty when it can
};

// Reads the file once, within the picture bound, and judges those very bytes.
ChosenPicture ReadChosenPicture(const std::filesystem::path& file, std::string_view subject);

// The refusal alone, for a picture the page is given by its file URL; empty when usable.
std::string ChosenPictureRefusal(const std::filesystem::path& file, std::string_view subject);

}  // namespace webbridge
