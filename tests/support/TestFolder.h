#pragma once
// Test fixtures made by code: a fresh temporary folder per test, file helpers, and an
// environment whose HOME and XDG folders point into a folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace testsupport {

inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new folder in the temporary folder ($TMPDIR, else /tmp), removed with everything in it at
// the end of the scope. Throws when none can be made: a test must not write elsewhere.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "stompforge-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken the folder's own permissions away.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  // Writes bytes to a file below the folder, creating its parent folders; returns its path.
  std::string Write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path p = path_ / relative;
    WriteFile(p, bytes);
    return p.string();
  }
  // Creates a folder below this one (and its parents); returns its path.
  std::string MakeFolder(const std::filesystem::path& relative) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p);
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Points HOME at `home` and XDG_DATA_HOME / XDG_CONFIG_HOME inside it (or unsets
// XDG_DATA_HOME when asked), restoring nothing: each test runs in its own process.
inline void UseHome(const std::filesystem::path& home, bool withXdgDataHome = true) {
  ::setenv("HOME", home.c_str(), 1);
  if (withXdgDataHome)
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
}

}  // namespace testsupport
