// The page's picture of a pedal, stored as its "thumb.png".

#include <algorithm>
#include <array>
#include <mutex>
#include <span>

#include "authoring/PedalFolders.h"
#include "authoring/PictureChecks.h"
#include "authoring/PictureConversion.h"
#include "engine/Stompforge.h"
#include "pedal/PedalFileNames.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/StompforgeFileUtils.h"

using nlohmann::json;

namespace {

// Compared as a prefix together with the JPEG start below, to turn away other data before any
// conversion is tried.
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Three bytes are enough: the fourth is a marker code that differs between JPEG files.
constexpr std::array<uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};

}  // namespace

json Stompforge::SavePedalThumbnail(int index, const std::string& dataUrl,
                                    const std::optional<std::string>& pedalId) {
  std::filesystem::path folder;
  {
    // Held for the lookup alone: the folder path is copied out, so decoding, converting and
    // writing run without this mutex.
    const std::lock_guard<std::mutex> lock(repositoryLock);
    // The list is indexed below without a bounds check, so this test has to pass first, under the
    // same hold of the mutex.
    if (!authoring::IsSelectedPedal(repository, index, pedalId))
      return {{"error", "The imported pedal no longer exists."}};
    folder = repository.Pedals()[static_cast<size_t>(index)].folder;
  }
  std::vector<uint8_t> bytes = StompforgeFileUtils::DecodeDataUrl(dataUrl);
  const auto startsWith = [&bytes](std::span<const uint8_t> start) {
    // The size is compared first because std::equal would read past the end of shorter data; empty
    // bytes match neither start.
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
  };
  if (!startsWith(kPngSignature) && !startsWith(kJpegStart))
    return {{"error", "The generated thumbnail is not a valid PNG image."}};
  // thumb.png holds a PNG whatever the page sent: a JPEG is stored as a PNG of its pixels.
  const std::string refusal =
      authoring::PictureRefusal(authoring::ConvertToPng(bytes), "The generated thumbnail");
  // The conversion worked in place, so from here on the bytes are a PNG. Eight bytes of bare PNG
  // signature pass the test above but are refused here, since reading the size takes 24.
  if (!refusal.empty()) return {{"error", refusal}};
  // Replaced whole through a temporary file: a failed write keeps the old thumbnail.
  const std::filesystem::path pedalsFolder = PedalRepository::PedalsFolder();
  // Taken only after the conversion, and kept in scope until the return so that the write happens
  // under it.
  const pedalsfolder::Lock lock = pedalsfolder::Lock::Acquire(pedalsFolder);
  if (!lock.IsHeld())
    return {{"error", pedalsfolder::WithCause("The generated thumbnail could not be saved.",
                                              pedalsfolder::TakenLockName(pedalsFolder))}};
  if (!StompforgeFileUtils::WriteBinaryFile(folder / pedalfiles::kThumbnail, bytes))
    return {{"error", "The generated thumbnail could not be saved."}};
  return {{"thumbnailSaved", true}};
}
