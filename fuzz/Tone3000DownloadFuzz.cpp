// The capture download's reader of the TONE3000 replies, through the service's own operation:
// the tone's record, its model pages and then each capture, every one a reply of the script
// (ScriptedServices.h), optionally after a token refresh. The download writes a folder named by
// the tone's id and files named by the models' names: whatever the replies say, what it keeps
// is one new folder in the download root holding the attribution and captures only, and a
// download that fails keeps nothing.
// The first byte picks the request (bits 0-1 the architecture, bit 2 a model id, bit 4 an
// expired sign-in); the first part after it is the tone's id, the other parts are the replies.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/ScriptedServices.h"
#include "services/Tone3000Folders.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000TokenStore.h"

namespace fs = std::filesystem;

namespace {

// The download root lies in the temporary folder: the scratch folder's, not the machine's.
fs::path Temporary() {
  return fuzzsupport::Scratch() / "tmp";
}

// Every entry of the folder; traps when it cannot be read.
std::vector<fs::directory_entry> Entries(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    entries.push_back(*it);
  if (ec) __builtin_trap();
  return entries;
}

// What the download left: for a success its one folder of attribution and captures, which is
// then removed as the quick setup would consume it; for anything else nothing at all.
void CheckLeft(const nlohmann::json& result) {
  const fs::path root = Temporary() / kDownloadRootName;
  for (const fs::directory_entry& entry : Entries(Temporary()))
    if (entry.path() != root) __builtin_trap();
  if (!fs::exists(root)) return;
  const std::vector<fs::directory_entry> folders = Entries(root);
  const auto named = result.find("quickSetupNamFolder");
  if (named == result.end()) {
    if (!folders.empty()) __builtin_trap();
    return;
  }
  if (!named->is_string() || folders.size() != 1 ||
      folders[0].path() != named->get<std::string>() || !folders[0].is_directory() ||
      folders[0].is_symlink())
    __builtin_trap();
  int captures = 0;
  for (const fs::directory_entry& file : Entries(folders[0].path())) {
    if (!file.is_regular_file() || file.is_symlink()) __builtin_trap();
    const std::string name = file.path().filename().string();
    if (name == "tone3000.json") continue;
    if (!name.ends_with(".nam")) __builtin_trap();
    ++captures;
  }
  if (result.value("modelCount", -1) != captures) __builtin_trap();
  std::error_code ignored;
  fs::remove_all(folders[0].path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The token store's clean-up reads settings in the program folder: the scratch folder's.
  const fs::path data = fuzzsupport::Scratch() / "data";
  fs::create_directories(data);
  fs::create_directories(Temporary());
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("TMPDIR", Temporary().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const std::vector<std::string_view> parts = fuzzsupport::Parts(data + 1, size - 1);
  const std::string toneId(parts.front());
  const size_t skipped = parts.size() > 1 ? parts.front().size() + 4 : size - 1;
  fuzzsupport::ScriptReplies(data + 1 + skipped, size - 1 - skipped);
  // An expired sign-in makes the download refresh it first: the token reply comes first.
  if (choice & 0x10)
    Tone3000TokenStore::Save({"old", "refresh", 1.0});
  else
    Tone3000TokenStore::Save({"token", "", 0});

  static const char* const kArchitectures[] = {"", "1", "2", "3"};
  Tone3000Service service;
  auto promise = std::make_shared<std::promise<nlohmann::json>>();
  std::future<nlohmann::json> answer = promise->get_future();
  Tone3000Callback callback = [promise](nlohmann::json result) {
    promise->set_value(std::move(result));
  };
  // The counts only grow, and never past what there is to fetch.
  Tone3000Progress progress = [](int done, int total, int saved, const std::string&) {
    if (done < 0 || done > total || saved < 0 || saved > done) __builtin_trap();
  };
  service.Download(toneId, kArchitectures[choice & 3], (choice & 4) ? "7" : "", std::move(callback),
                   std::move(progress), "job");
  // Every download answers once, with an object.
  const nlohmann::json result = answer.get();
  if (!result.is_object()) __builtin_trap();
  (void)result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  service.Shutdown();
  CheckLeft(result);
  return 0;
}
