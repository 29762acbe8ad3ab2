#include "authoring/PictureChecks.h"

#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "authoring/LayerImages.h"

namespace authoring {

namespace {

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

uint32_t BigEndian(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// Signature, then the IHDR chunk first (length 13): width and height.
bool ReadPngSize(std::span<const uint8_t> bytes, PictureSize& size) {
  static constexpr uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (bytes.size() < sizeof kStart + 8) return false;
  for (size_t i = 0; i < sizeof kStart; ++i)
    if (bytes[i] != kStart[i]) return false;
  size = {BigEndian(bytes, 16, 4), BigEndian(bytes, 20, 4)};
  return true;
}

// The markers after the start of image, up to the first frame header, whose height and width
// follow its length and precision. The scan ends at the image data without one.
bool ReadJpegSize(std::span<const uint8_t> bytes, PictureSize& size) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // end, or image data before a frame
    const uint32_t length = BigEndian(bytes, at + 2, 2);
    if (length < 2) return false;
    const bool isFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame) {
      if (length < 7 || at + 9 > bytes.size()) return false;
      size = {BigEndian(bytes, at + 7, 2), BigEndian(bytes, at + 5, 2)};
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

PictureVerdict CheckPicture(std::span<const uint8_t> bytes) {
  PictureSize size;
  if (!ReadPngSize(bytes, size) && !ReadJpegSize(bytes, size)) return PictureVerdict::kNotAPicture;
  // A size of 0 is none (a JPEG whose height comes later is not taken either).
  if (size.width == 0 || size.height == 0) return PictureVerdict::kNotAPicture;
  if (bytes.size() > kMaxLayerImageBytes || size.width > kMaxLayerImageSide ||
      size.height > kMaxLayerImageSide || uint64_t{size.width} * size.height > kMaxLayerImagePixels)
    return PictureVerdict::kTooLarge;
  return PictureVerdict::kUsable;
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

const char* VerdictRefusal(PictureVerdict verdict, const char* notAPicture, const char* tooLarge) {
  switch (verdict) {
    case PictureVerdict::kUsable:
      return nullptr;
    case PictureVerdict::kNotAPicture:
      return notAPicture;
    case PictureVerdict::kTooLarge:
      return tooLarge;
  }
  return notAPicture;
}

const char* PedalPictureRefusal(std::span<const uint8_t> bytes) {
  return PedalPictureRefusal(CheckPicture(bytes));
}

const char* PedalPictureRefusal(PictureVerdict verdict) {
  return VerdictRefusal(verdict, kPedalPictureNotAPicture, kPedalPictureTooLarge);
}

}  // namespace authoring
