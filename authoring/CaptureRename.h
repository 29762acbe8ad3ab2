#pragma once
// Renaming one capture of the quick-setup folder from the editor page. UI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace authoring {

// Renames capture `index` (of StompforgeFileUtils::NamFilePaths of `captureFolder`) to the
// last component of `newName` with the nine characters : * ? " < > | / \ made "_" and ".nam"
// added unless it ends so. Never replaces another entry, and never touches a capture that
// lies in `keptOut` or below it (through links too; an empty path keeps nothing out). The
// reply's error sentence, or an empty text when the file has that name now; then `renamed`,
// when given, holds the old and the new path (the same when the name did not change).
struct RenamedCapture {
  std::filesystem::path from;
  std::filesystem::path to;
};
// `beforeRename`, when given, is called with both paths once the rename is certain to be tried;
// when it returns false nothing is renamed and the answer is the rename's failure.
std::string RenameCaptureFile(
    const std::filesystem::path& captureFolder, int32_t index, const std::string& newName,
    const std::filesystem::path& keptOut = {}, RenamedCapture* renamed = nullptr,
    const std::function<bool(const RenamedCapture&)>& beforeRename = {});

// The refusal of a capture kept out.
inline constexpr const char* kCaptureOfAPedal =
    "This NAM file belongs to a pedal in the Pedals folder: rename it while editing that pedal.";

}  // namespace authoring
