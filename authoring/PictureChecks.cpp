#include "authoring/PictureChecks.h"

#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "authoring/LayerImages.h"

namespace authoring {

PictureVerdict CheckPicture(std::span<const uint8_t> bytes) {
  const char* refusal = LayerImageRefusal(bytes);
  if (!refusal) return PictureVerdict::kUsable;
  // By its words: a constant's address may differ from one file to the next.
  return std::string_view(refusal) == kLayerTooLarge ? PictureVerdict::kTooLarge
                                                     : PictureVerdict::kNotAPicture;
}

PictureVerdict CheckPictureFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
    return PictureVerdict::kNotAPicture;
  if (static_cast<uint64_t>(info.st_size) > kMaxLayerImageBytes) return PictureVerdict::kTooLarge;
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shorter than it said: what was read is judged
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return CheckPicture(bytes);
}

std::string PictureRefusal(PictureVerdict verdict, std::string_view subject) {
  switch (verdict) {
    case PictureVerdict::kUsable:
      return {};
    case PictureVerdict::kNotAPicture:
      return std::string(subject) + " is not a PNG or JPEG picture.";
    case PictureVerdict::kTooLarge:
      return std::string(subject) + " is larger than 16 MiB, 32 megapixels or 16384 pixels a side.";
  }
  return {};
}

const char* PedalPictureRefusal(std::span<const uint8_t> bytes) {
  switch (CheckPicture(bytes)) {
    case PictureVerdict::kUsable:
      return nullptr;
    case PictureVerdict::kNotAPicture:
      return kPedalPictureNotAPicture;
    case PictureVerdict::kTooLarge:
      return kPedalPictureTooLarge;
  }
  return kPedalPictureNotAPicture;
}

}  // namespace authoring
