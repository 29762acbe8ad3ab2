#pragma once
// Renaming one capture of the quick-setup folder from the editor page. UI thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace authoring {

// Renames capture `index` (of StompforgeFileUtils::NamFilePaths of `captureFolder`) to the
// last component of `newName` with the nine characters : * ? " < > | / \ made "_" and ".nam"
// added unless it ends so. Never replaces another entry. The reply's error sentence, or an
// empty text when the file has that name now.
std::string RenameCaptureFile(const std::filesystem::path& captureFolder, int32_t index,
                              const std::string& newName);

}  // namespace authoring
