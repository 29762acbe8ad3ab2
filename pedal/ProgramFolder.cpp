// Where the program folder and the Pedals folder are. These run at start-up and on every
// page request, so they never throw: a path whose status cannot be read counts as absent.
#include "pedal/PedalRepository.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/FileRead.h"
#include "pedal/JsonValue.h"
#include "pedal/SettingsStore.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;

namespace {

fs::path DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/')  // relative values are ignored, as the XDG rules ask
    return fs::path(xdg);
  const char* home = std::getenv("HOME");
  fs::path base;
  if (home && home[0] != '\0') {
    base = home;
  } else {
    std::error_code ec;
    base = fs::current_path(ec);
    if (ec) base = ".";
  }
  return base / ".local" / "share";
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

std::string Trim(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && pedaltext::IsSpace(s[begin])) ++begin;
  while (end > begin && pedaltext::IsSpace(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

}  // namespace

bool LooksLikeProgramFolder(const fs::path& path) {
  const std::string last = pedaltext::Lower(path.filename().string());
  return last == "stompforge" || last == "tonevault";
}

fs::path PedalRepository::DefaultProgramFolder() {
  const fs::path dataHome = DataHome();
  const fs::path main = dataHome / "Stompforge";
  if (Exists(main)) return main;
  const fs::path legacy = dataHome / "Tonevault";
  if (Exists(legacy)) return legacy;
  return main;
}

fs::path PedalRepository::ProgramFolder() {
  const fs::path fallback = DefaultProgramFolder();
  // Only the first line counts, and a path longer than the system takes is no folder.
  constexpr size_t kMaxLineBytes = PATH_MAX + 1;
  const FileReadResult read = ReadFileStart(fallback / "programfolder.txt", kMaxLineBytes + 1);
  const size_t end = read.bytes ? read.bytes->find('\n') : std::string::npos;
  const bool isWholeLine = read.bytes && (end != std::string::npos || read.bytes->size() <= kMaxLineBytes);
  std::string line = isWholeLine ? read.bytes->substr(0, end) : std::string();
  line = Trim(line);
  if (!line.empty() && line.front() == '/') return fs::path(line);
  return fallback;
}

fs::path PedalRepository::PedalsFolder() {
  return PedalsFolderOf(SettingsStore::Read(ProgramFolder() / "settings.json"));
}

fs::path PedalRepository::PedalsFolderOf(const nlohmann::json& settings) {
  const std::string chosen = Value<std::string>(settings, "pedalsFolder", "");
  if (chosen.empty()) return ProgramFolder() / "Pedals";
  if (LooksLikeProgramFolder(chosen)) return fs::path(chosen + "/Pedals");
  return fs::path(chosen);
}
