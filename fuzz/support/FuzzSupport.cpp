/*
 * Gives the process one scratch folder, writes files and cuts an input into parts. The folder is
 * made by the first Scratch call and owned by a static object, whose destructor removes it.
 */
#include "fuzz/support/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzzsupport {
namespace {

std::filesystem::path MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stompforge-fuzz.XXXXXX";
  // mkdtemp fills in the X characters in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

struct ScratchFolder {
  std::filesystem::path path = MakeScratch();
  ~ScratchFolder() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& Scratch() {
  static ScratchFolder folder;
  return folder.path;
}

void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails late.
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
    std::abort();
  }
}

// The views point into `data`, which must outlive them. "a\n--\n" gives "a" and an empty part.
std::vector<std::string_view> Parts(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n--\n";
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = all.find(kSeparator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(all.substr(start, at - start));
    start = at + kSeparator.size();
  }
  parts.push_back(all.substr(start));
  return parts;
}

}  // namespace fuzzsupport
