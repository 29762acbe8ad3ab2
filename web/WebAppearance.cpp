// "setAppearance": the accent colour and the main background. A new background is copied
// beside its place first and moved in only once the settings name it, and an old one is
// deleted only then: a failed copy or write leaves the current background shown and named.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "authoring/LayerImages.h"
#include "authoring/PictureChecks.h"
#include "base/AtomicWrite.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "web/WebJson.h"
#include "web/WebSettingsCalls.h"

namespace webbridge {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kNotCopied = "The background image could not be copied.";
constexpr const char* kSubject = "The selected background image";

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBackgroundImage(const fs::path& path, const std::string& extension) {
  std::error_code error;
  return (extension == ".png" || extension == ".jpg" || extension == ".jpeg") &&
         fs::is_regular_file(path, error);
}

// A copy of `source` under a fresh temporary name in `folder` (one the recovery pass removes
// should this process end before the rename); nullopt (and nothing left) on failure, with
// `cause` saying why.
std::optional<fs::path> CopyBeside(const fs::path& source, const fs::path& folder,
                                   std::string& cause) {
  const fs::path temporary = folder / NewTemporaryFileName();
  std::error_code error;
  // copy_options::none: an entry already there (even a link) fails the copy.
  if (fs::copy_file(source, temporary, fs::copy_options::none, error)) return temporary;
  cause = "it could not be written into " + folder.string() + " (" + error.message() + ").";
  if (error != std::errc::file_exists) fs::remove(temporary, error);
  return std::nullopt;
}

// Why the background cannot be copied into `appearance`, a folder that is not there or cannot
// be made; empty when it is a folder.
std::string AppearanceFolderCause(const fs::path& appearance) {
  std::error_code error;
  fs::create_directories(appearance, error);
  if (error) return "its folder " + appearance.string() + " cannot be made (" + error.message() + ").";
  if (!fs::is_directory(appearance, error))
    return appearance.string() + " is not a folder.";
  return "";
}

// Why the picture at `path` cannot be the background (authoring/PictureChecks.h); "" when it
// can.
std::string BackgroundRefusal(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const authoring::PictureVerdict verdict =
      fd < 0 ? authoring::PictureVerdict::kNotAPicture : authoring::CheckPictureFile(fd);
  if (fd >= 0) ::close(fd);
  return authoring::PictureRefusal(verdict, kSubject);
}

// "mainBackgroundFile" as stored; a value of another type counts as none.
std::string StoredBackground(const json& settings) {
  const auto it = settings.find("mainBackgroundFile");
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Deletes the previous background when it lies directly in the Appearance folder.
void RemoveOldBackground(const fs::path& old, const fs::path& appearance) {
  if (old.lexically_normal().parent_path() != appearance.lexically_normal()) return;
  std::error_code error;
  fs::remove(old, error);
}

}  // namespace

void SetAppearance(Stompforge&, WebRequest& request) {
  const std::string color = NormalizedAccentColor(ParamString(request.params, 0));
  const std::string& mode = ParamString(request.params, 1);
  const bool isReplace = mode == "replace";
  const bool isReset = mode == "reset";
  const fs::path image = isReplace && ParamCount(request.params) >= 3
                             ? fs::path(ParamString(request.params, 2))
                             : fs::path();
  const fs::path programFolder = PedalRepository::ProgramFolder();
  const fs::path appearance = programFolder / "Appearance";
  const std::string extension = LowerCase(image.extension().string());

  fs::path target;
  std::optional<fs::path> copy;
  if (isReplace) {
    if (!IsBackgroundImage(image, extension)) {
      request.reply["error"] = "The selected background image is no longer available.";
      return;
    }
    target = appearance / ("main-background" + extension);
    std::error_code error;
    std::string cause = AppearanceFolderCause(appearance);
    const bool isInPlace = cause.empty() && fs::equivalent(target, image, error) && !error;
    if (!isInPlace) {
      // A picture too large to be shown is refused before its bytes are copied.
      const auto size = fs::file_size(image, error);
      if (!error && size > authoring::kMaxLayerImageBytes) {
        request.reply["error"] =
            authoring::PictureRefusal(authoring::PictureVerdict::kTooLarge, kSubject);
        return;
      }
      if (cause.empty()) copy = CopyBeside(image, appearance, cause);
      if (!copy) {
        request.reply["error"] = WithCause(kNotCopied, cause);
        return;
      }
    }
    // The copy is judged, not the chosen file, which may change meanwhile.
    const std::string refusal = BackgroundRefusal(copy ? *copy : image);
    if (!refusal.empty()) {
      if (copy) fs::remove(*copy, error);
      request.reply["error"] = refusal;
      return;
    }
  }

  std::string old;
  json previous = json::object();  // the keys as they were, for a rollback
  const std::string cause = SettingsStore::UpdateOrCause(programFolder / "settings.json", [&](json& settings) {
    old = StoredBackground(settings);
    for (const char* key : {"mainBackgroundFile", "mainBackgroundName", "accentColor"})
      if (settings.contains(key)) previous[key] = settings[key];
    if (isReplace) {
      settings["mainBackgroundFile"] = "Appearance/main-background" + extension;
      settings["mainBackgroundName"] = image.filename().string();
    } else if (isReset) {
      settings.erase("mainBackgroundFile");
      settings.erase("mainBackgroundName");
    }
    settings["accentColor"] = color;
  });
  std::error_code error;
  if (!cause.empty()) {
    if (copy) fs::remove(*copy, error);
    request.reply["error"] = WithCause("The appearance settings could not be saved.", cause);
    return;
  }
  if (copy) {
    fs::rename(*copy, target, error);
    if (error) {
      const std::string cause = "it could not be put in place as " + target.string() + " (" +
                                error.message() + ").";
      fs::remove(*copy, error);
      // The settings go back to naming the background that is still there.
      SettingsStore::Update(programFolder / "settings.json", [&](json& settings) {
        for (const char* key : {"mainBackgroundFile", "mainBackgroundName", "accentColor"}) {
          if (previous.contains(key))
            settings[key] = previous[key];
          else
            settings.erase(key);
        }
      });
      request.reply["error"] = WithCause(kNotCopied, cause);
      return;
    }
  }
  if (!old.empty() && (isReset || isReplace)) {
    const fs::path oldPath = programFolder / old;
    if (isReset || oldPath.lexically_normal() != target.lexically_normal())
      RemoveOldBackground(oldPath, appearance);
  }
  request.wholeState = true;
}

}  // namespace webbridge
