#include "web/ChosenPictures.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include "authoring/LayerImages.h"
#include "authoring/PictureChecks.h"
#include "base/FileRead.h"
#include "pedal/StompforgeFileUtils.h"

namespace webbridge {

namespace {

// The refusal of the file's picture; its data URL goes to `dataUrl` when given and usable.
std::string Judge(const std::filesystem::path& file, std::string_view subject,
                  std::string* dataUrl) {
  const FileReadResult read = ReadFileWithin(file, authoring::kMaxLayerImageBytes);
  if (!read.bytes) {
    if (read.error == EFBIG)
      return authoring::PictureRefusal(authoring::PictureVerdict::kTooLarge, subject);
    // A folder, pipe or device is no picture; a file that cannot be opened says why.
    if (read.error == EISDIR || read.error == EINVAL)
      return authoring::PictureRefusal(authoring::PictureVerdict::kNotAPicture, subject);
    return std::string(subject) + " could not be read (" +
           std::error_code(read.error, std::generic_category()).message() + ").";
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.bytes->data()),
                                       read.bytes->size());
  std::string refusal = authoring::PictureRefusal(authoring::CheckPicture(bytes), subject);
  if (refusal.empty() && dataUrl) {
    // The type its bytes say: a usable picture is a PNG or starts as a JPEG does.
    const char* type = bytes[0] == 0xFF ? "image/jpeg" : "image/png";
    *dataUrl = std::string("data:") + type + ";base64," + StompforgeFileUtils::Base64Encode(bytes);
  }
  return refusal;
}

}  // namespace

ChosenPicture ReadChosenPicture(const std::filesystem::path& file, std::string_view subject) {
  ChosenPicture picture;
  picture.refusal = Judge(file, subject, &picture.dataUrl);
  return picture;
}

std::string ChosenPictureRefusal(const std::filesystem::path& file, std::string_view subject) {
  return Judge(file, subject, nullptr);
}

}  // namespace webbridge
