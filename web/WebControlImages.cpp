#include "web/WebControlImages.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "authoring/PictureChecks.h"
#include "base/AtomicWrite.h"
#include "base/FileStatus.h"
#include "engine/Stompforge.h"
#include "pedal/StompforgeFileUtils.h"
#include "web/ChosenPictures.h"
#include "web/ControlAssets.h"
#include "web/WebBridgeServices.h"

namespace webbridge {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAssetSubject = "The custom control asset";

// Parameter `index` when it is a string; anything else counts as empty.
std::string OptionalString(const nlohmann::json& params, size_t index) {
  if (!params.is_array() || index >= params.size() || !params[index].is_string()) return {};
  return params[index].get<std::string>();
}

// Copied through a temporary file in the destination's folder, so a failed copy leaves
// nothing that would be listed, and a link that appeared at the name is replaced, not
// followed.
// Only a usable picture is copied (authoring/PictureChecks.h); the refusal, or "" once copied,
// or nullopt when the copy failed.
std::optional<std::string> CopyInto(const fs::path& source, const fs::path& destination) {
  // Non-blocking: a pipe under an image's name must not hang the UI thread in open().
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> outcome;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    outcome = authoring::PictureRefusal(authoring::CheckPictureFile(fd), kAssetSubject);
    if (outcome->empty() && !ReplaceFileAtomicallyFromFile(destination, fd, info.st_mode))
      outcome.reset();
  }
  ::close(fd);
  return outcome;
}

// A bare file name: no folder part, not "." or "..", no byte the system would cut it at.
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

void Fail(WebRequest& request, const char* text) {
  request.wholeState = false;
  request.reply["error"] = text;
}

}  // namespace

void ChooseControlImage(Stompforge& engine, WebRequest& request) {
  request.wholeState = false;
  const fs::path chosen = ServicesOf(engine).ChooseImageFile({});
  if (chosen.empty()) return;
  const std::string type = OptionalString(request.params, 0);
  if (!IsControlAssetType(type)) {
    ChosenPicture picture = ReadChosenPicture(chosen, kAssetSubject);
    if (!picture.refusal.empty()) return Fail(request, picture.refusal.c_str());
    engine.controlImageDataUrl = std::move(picture.dataUrl);
    request.wholeState = true;
    return;
  }
  const fs::path destination = UniqueControlAssetPath(chosen, type);
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  const std::optional<std::string> copied =
      ec ? std::nullopt : CopyInto(chosen, destination);
  if (!copied) return Fail(request, "The custom control asset could not be added.");
  if (!copied->empty()) return Fail(request, copied->c_str());
  engine.controlImageDataUrl = StompforgeFileUtils::FileWebUrl(destination);
  request.wholeState = true;
}

void RemoveControlAsset(Stompforge& engine, WebRequest& request) {
  const std::string type = OptionalString(request.params, 0);
  const std::string file = OptionalString(request.params, 1);
  if (!IsControlAssetType(type) || !IsBareFileName(file))
    return Fail(request, "The custom control asset is invalid.");
  const fs::path asset = ControlAssetFolder(type) / file;
  if (StatFollowingLinks(asset).kind != FileStatus::Kind::Regular)
    return Fail(request, "The custom control asset no longer exists.");
  std::error_code ec;
  if (!fs::remove(asset, ec) || ec)
    return Fail(request, "The custom control asset could not be removed.");
  engine.controlImageDataUrl.clear();
  request.wholeState = true;
}

}  // namespace webbridge
