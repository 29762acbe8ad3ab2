/*
 * Names, places and lists the image files offered for each control type. ControlAssetFolder turns
 * a type into its folder, which both the naming of a new copy and the listing start from.
 * UniqueControlAssetPath only proposes a path and creates nothing, so the name is not reserved for
 * its caller. The listing reads the folders afresh on each call, and nothing is cached here.
 */
#include "web/ControlAssets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "pedal/PedalRepository.h"
#include "pedal/StompforgeFileUtils.h"
#include "web/WebStateReader.h"

namespace webbridge {

namespace {

namespace fs = std::filesystem;

// Both the type check and the library's keys come from this table.
constexpr std::array<const char*, 3> kControlAssetTypes = {"knob", "toggle", "led"};

// Explicit ASCII ranges keep the locale out of it. Each byte of a multi-byte character is judged
// alone, so a two-byte UTF-8 letter becomes "__".
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Nothing at all is there: a dangling link counts as taken, so a copy never goes through it.
// A status that cannot be read counts as free; the copy into it then fails on its own.
bool IsFree(const fs::path& candidate) {
  struct stat info {};
  return ::lstat(candidate.c_str(), &info) != 0;
}

}  // namespace

bool IsControlAssetType(const std::string& type) {
  // The string_view makes the search compare text; two char pointers would compare addresses.
  return std::find(kControlAssetTypes.begin(), kControlAssetTypes.end(), std::string_view(type)) !=
         kControlAssetTypes.end();
}

fs::path ControlAssetFolder(const std::string& type) {
  return PedalRepository::ProgramFolder() / "Control Assets" / type;
}

// "My Knob.png" gives "My_Knob.png", then "My_Knob-2.png" if that is taken.
fs::path UniqueControlAssetPath(const fs::path& source, const std::string& type) {
  std::string stem = source.stem().string();
  for (char& c : stem)
    if (!IsNameByte(static_cast<unsigned char>(c))) c = '_';
  // Replacing bytes never shortens the stem, so it is empty only when the source has no file name.
  if (stem.empty()) stem = type;
  std::string extension = source.extension().string();
  if (extension.empty()) extension = ".png";

  const fs::path folder = ControlAssetFolder(type);
  fs::path candidate = folder / (stem + extension);
  for (unsigned long n = 2; !IsFree(candidate); n++)
    candidate = folder / (stem + "-" + std::to_string(n) + extension);
  return candidate;
}

nlohmann::json MakeControlAssetLibrary(StateReader& reader) {
  nlohmann::json library = nlohmann::json::object();
  for (const char* type : kControlAssetTypes) {
    nlohmann::json entries = nlohmann::json::array();
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path folder = ControlAssetFolder(type);
    if (fs::is_directory(folder, ec)) {
      fs::directory_iterator it(folder, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`: an entry whose status cannot be read is skipped without ending the
        // walk or emptying the list.
        std::error_code status;
        if (it->is_regular_file(status)) files.push_back(it->path());
      }
      if (ec) files.clear();  // cannot be listed
    }
    // Directory order is unspecified; sorting keeps the list the same from one state to the next.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename().string() < b.filename().string();
    });
    for (const fs::path& file : files)
      entries.push_back({{"id", file.filename().string()},
                         {"name", file.stem().string()},
                         {"url", reader.File<std::string>(file, [](const fs::path& p) {
                            return StompforgeFileUtils::FileWebUrl(p);
                          })}});
    library[type] = std::move(entries);
  }
  return library;
}

}  // namespace webbridge
