/*
 * Makes the folders first and the settings file last, stopping at the first failure, so a folder
 * that cannot be made leaves the settings file untried.
 */
#include "pedal/ProgramFolderLayout.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/FileStatus.h"
#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"

namespace fs = std::filesystem;

bool MakeProgramFolderLayout() {
  const fs::path folder = PedalRepository::ProgramFolder();
  for (const char* sub : {"Pedals", "Appearance", "Control Assets"}) {
    std::error_code ec;
    // Missing parents, the program folder included, are made too; a folder already there is no
    // error, so every start can repeat this.
    fs::create_directories(folder / sub, ec);
    if (ec) {
      std::fprintf(stderr, "Stompforge: the folder %s could not be made: %s\n",
                   (folder / sub).c_str(), ec.message().c_str());
      return false;
    }
  }
  const fs::path settings = folder / "settings.json";
  // A file that is there but unreadable is the user's to look at, not to be replaced.
  if (StatFollowingLinks(settings).kind != FileStatus::Kind::Missing) return true;
  if (SettingsStore::Update(settings, [](nlohmann::json&) {})) return true;
  std::fprintf(stderr, "Stompforge: %s could not be written\n", settings.c_str());
  return false;
}
