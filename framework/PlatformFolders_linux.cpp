/*
 * Works out folders from environment variables, the password database, user-dirs.dirs and /proc.
 * Home is the base of the fallbacks: XdgBase builds on it, and UserDir uses XdgBase to find its
 * file and Home when that file gives no answer. Resources starts from the executable's own folder
 * instead, and FindResource looks for a file in whichever folder it is given. Nothing is cached,
 * so a changed environment shows in the next call.
 */
#include "framework/PlatformFolders_linux.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/FileRead.h"
#include "framework/WebViewUrls.h"

namespace plugin::folders {
namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Expands the one form user-dirs.dirs allows: "$HOME/..." or an absolute path, in quotes.
std::string ParseUserDirValue(std::string value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it is taken literally, so an escaped quote
    // becomes a plain quote.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  if (out.starts_with("$HOME")) return Home() + out.substr(5);
  // A relative path gives the empty text, which UserDir takes as no answer.
  return out.starts_with('/') ? out : std::string();
}

}  // namespace

std::string Home() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    // pw_dir points into buffer, so it has to be copied into the returned string before buffer
    // goes away.
    return found->pw_dir;
  }
  std::error_code error;
  // The error_code overload reports failure without throwing; the result is then empty.
  return std::filesystem::current_path(error).string();
}

std::string XdgBase(const char* variable, const char* homeRelativeFallback) {
  const std::string value = Env(variable);
  if (value.starts_with('/')) return value;
  return Home() + "/" + homeRelativeFallback;
}

std::string Temporary() {
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    std::string value = Env(variable);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.starts_with('/')) return value;
  }
  return "/tmp";
}

// Empty and relative entries are skipped and trailing slashes cut: ":data:/opt/share/:/usr/share"
// gives "/opt/share". An unset variable is one empty entry, which leads to the fallback.
std::string XdgFirstOfList(const char* variable, const char* fallback) {
  const std::string list = Env(variable);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    if (entry.starts_with('/')) return entry;
    start = end + 1;
  }
  return fallback;
}

// The desktop writes a few hundred bytes; a larger file (or a pipe) is not the desktop's.
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

std::string UserDir(const char* key, const char* homeRelativeFallback) {
  const FileReadResult read =
      ReadFileWithin(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", kMaxUserDirsBytes);
  // The "=" belongs to the prefix, so a longer key that starts with the same letters does not
  // match.
  const std::string prefix = std::string(key) + "=";
  std::string_view text = read.bytes ? std::string_view(*read.bytes) : std::string_view();
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // Both limits matter for a last line without a newline: end is then the text's size, and end +
    // 1 would reach past it.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.starts_with(prefix)) continue;
    const std::string folder = ParseUserDirValue(std::string(line.substr(prefix.size())));
    // A matching line with an unusable value does not end the search; a later line for the same
    // key can still answer.
    if (!folder.empty()) return folder;
  }
  return Home() + "/" + homeRelativeFallback;
}

std::string Executable() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

std::string ExecutableFolder() {
  const std::string exe = Executable();
  const size_t slash = exe.find_last_of('/');
  // For an executable directly under the root, such as "/app", the slash itself is kept, giving
  // "/" and not an empty text.
  return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

std::string Resources() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {};
  const std::string beside = folder + "/resources";
  if (IsFolder(beside)) return beside;
  // "/opt/x/bin" gives "/opt/x/share/stompforge". This path is returned without a check that it
  // exists.
  return (std::filesystem::path(folder).parent_path() / "share" / "stompforge")
      .lexically_normal()
      .string();
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindResource(const std::string& resourceFolder, std::string_view fileName,
                         std::string_view searchExt) {
  if (resourceFolder.empty() || fileName.empty()) return {};
  const size_t dot = fileName.find_last_of('.');
  const std::string_view ext = dot == std::string_view::npos ? fileName : fileName.substr(dot + 1);
  if (!EqualsIgnoringCase(ext, searchExt)) return {};
  const std::string candidate = resourceFolder + "/" + std::string(fileName);
  return IsRegularFile(candidate) ? candidate : std::string();
}

}  // namespace plugin::folders
