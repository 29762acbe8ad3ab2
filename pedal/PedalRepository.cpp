#include "pedal/PedalRepository.h"

#include <algorithm>
#include <system_error>

#include "base/AtomicWrite.h"
#include "pedal/PedalReader.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;

namespace {

// Links are followed. A status that cannot be read (a link loop, a target behind a folder
// we may not search) makes the entry no pedal rather than failing the whole list.
bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::is_directory(st);
}

// Reads every subfolder of `dir`; with `isFirstPass` "template" folders and pedals with
// an empty name are left out. A folder that cannot be opened has no entries; an error
// while walking an opened folder throws.
void ListPedals(const fs::path& dir, bool isFirstPass, std::vector<PedalDefinition>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list the pedals folder", dir, ec);
    const fs::path entry = it->path();
    // Staging folders of authoring are never pedals, whatever they hold.
    if (pedalsfolder::IsReservedName(entry.filename().native())) continue;
    if (!IsDirectory(entry)) continue;
    if (isFirstPass && pedaltext::Lower(entry.filename().string()) == "template") continue;
    PedalDefinition pedal = ParsePedal(entry);
    if (isFirstPass && pedal.name.empty()) continue;
    out.push_back(std::move(pedal));
  }
  if (ec) throw fs::filesystem_error("cannot list the pedals folder", dir, ec);
}

// Case-folded name first; ties broken by the raw name, then the folder, so the order and
// the 30-pedal cut never depend on the directory listing order.
bool SortsBefore(const PedalDefinition& a, const PedalDefinition& b) {
  const std::string la = pedaltext::Lower(a.name);
  const std::string lb = pedaltext::Lower(b.name);
  if (la != lb) return la < lb;
  if (a.name != b.name) return a.name < b.name;
  return a.folder.native() < b.folder.native();
}

}  // namespace

void PedalRepository::Reload() {
  Reload(PedalsFolder());
}

void PedalRepository::Reload(const fs::path& pedalsFolder) {
  std::vector<PedalDefinition> pedals;
  ListPedals(pedalsFolder, /*isFirstPass=*/true, pedals);
  if (pedals.empty() && IsDirectory(pedalsFolder / "Pedals"))
    ListPedals(pedalsFolder / "Pedals", /*isFirstPass=*/false, pedals);
  std::sort(pedals.begin(), pedals.end(), SortsBefore);
  if (pedals.size() > kMaxPedals) pedals.resize(kMaxPedals);
  pedals_ = std::move(pedals);
}

void PedalRepository::RecoverPedalsFolder() noexcept {
  try {
    RecoverPedalsFolder(PedalsFolder());
  } catch (...) {
  }
}

void PedalRepository::RecoverPedalsFolder(const fs::path& pedalsFolder) noexcept {
  try {
    // A settings or background write killed mid-way leaves its temporary file here too.
    const fs::path programFolder = ProgramFolder();
    RemoveAbandonedTemporaryFiles(programFolder);
    RemoveAbandonedTemporaryFiles(programFolder / "Appearance");
    // And an image copy into the control assets, which would be listed as an asset.
    std::error_code ec;
    for (fs::directory_iterator it(programFolder / "Control Assets", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code kind;
      if (it->is_directory(kind) && !it->is_symlink(kind))
        RemoveAbandonedTemporaryFiles(it->path());
    }
    pedalsfolder::Recover(pedalsFolder);
  } catch (...) {
  }
}

int32_t PedalRepository::FindPedalIndexById(const std::string& id) const {
  if (id.empty()) return -1;
  for (size_t i = 0; i < pedals_.size(); ++i)
    if (pedals_[i].id == id) return static_cast<int32_t>(i);
  return -1;
}
