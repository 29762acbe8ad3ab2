#include "base/OwnerMark.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileRead.h"

namespace ownermark {

namespace {

constexpr size_t kIdDigits = 32;
// Written in place of an id that could not be read: such a mark is never judged ended.
const std::string kUnknownId(kIdDigits, '0');

std::atomic<uint64_t> nameCounter{0};

// The 32 hex digits of an id file (boot_id writes them with dashes), lower case; kUnknownId
// when the file cannot be read or holds anything else.
std::string ReadId(const char* file) {
  const FileReadResult read = ReadFileStart(file, 64);
  if (!read.bytes) return kUnknownId;
  std::string id;
  for (const char c : *read.bytes) {
    if (c == '-' || c == '\n') continue;
    const bool isHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!isHex) return kUnknownId;
    id.push_back(c);
  }
  return id.size() == kIdDigits ? id : kUnknownId;
}

// What every process of this machine, boot and pid namespace shares. The ids do not change
// while the machine runs, so a forked child may keep them.
struct Host {
  std::string machine = ReadId("/etc/machine-id");
  std::string boot = ReadId("/proc/sys/kernel/random/boot_id");
  uint64_t pidNamespace = 0;  // 0: unknown
  Host() {
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) == 0) pidNamespace = st.st_ino;
  }
};

const Host& ThisHost() {
  static const Host host;
  return host;
}

struct ProcessState {
  uint64_t start = 0;
  char state = '?';
};

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat; the command name before them may
// hold blanks and parentheses, so the fields are counted from the last ')'.
std::optional<ProcessState> ReadProcessState(const std::string& statFile) {
  const FileReadResult read = ReadFileStart(statFile, 4096);
  if (!read.bytes) return std::nullopt;
  const std::string& text = *read.bytes;
  size_t at = text.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  while (at < text.size() && fields.size() < 20) {
    const size_t begin = text.find_first_not_of(' ', at + 1);
    if (begin == std::string::npos) break;
    size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    fields.push_back(std::string_view(text).substr(begin, end - begin));
    at = end;
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  ProcessState state;
  state.state = fields[0][0];
  const std::string_view start = fields[19];
  const auto parsed = std::from_chars(start.data(), start.data() + start.size(), state.start);
  if (parsed.ec != std::errc() || parsed.ptr != start.data() + start.size()) return std::nullopt;
  return state;
}

// This process's mark, read again in a child made by fork.
const std::string& OwnMark() {
  thread_local pid_t markedPid = 0;
  thread_local std::string mark;
  const pid_t pid = ::getpid();
  if (pid != markedPid) {
    const Host& host = ThisHost();
    const std::optional<ProcessState> own = ReadProcessState("/proc/self/stat");
    mark = host.machine + "-" + host.boot + "-" + std::to_string(host.pidNamespace) + "-" +
           std::to_string(pid) + "-" + std::to_string(own ? own->start : 0);
    markedPid = pid;
  }
  return mark;
}

// A decimal number as the program writes it: digits only, no leading zero.
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsId(std::string_view text) {
  return text.size() == kIdDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct Mark {
  std::string_view machine;
  std::string_view boot;
  uint64_t pidNamespace = 0;
  uint64_t pid = 0;
  uint64_t start = 0;
};

std::optional<Mark> Parse(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || !name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::string_view fields[6];
  for (size_t i = 0; i < 6; ++i) {
    const size_t dash = name.find('-');
    if ((dash == std::string_view::npos) != (i == 5)) return std::nullopt;
    fields[i] = name.substr(0, dash);
    if (dash != std::string_view::npos) name.remove_prefix(dash + 1);
  }
  Mark mark;
  uint64_t counter = 0;
  if (!IsId(fields[0]) || !IsId(fields[1]) || !ParseNumber(fields[2], mark.pidNamespace) ||
      !ParseNumber(fields[3], mark.pid) || !ParseNumber(fields[4], mark.start) ||
      !ParseNumber(fields[5], counter))
    return std::nullopt;
  mark.machine = fields[0];
  mark.boot = fields[1];
  return mark;
}

bool HasEnded(const Mark& mark) {
  const Host& host = ThisHost();
  if (host.machine == kUnknownId || host.boot == kUnknownId || mark.machine != host.machine ||
      mark.boot == kUnknownId)
    return false;
  if (mark.boot != host.boot) return true;  // made before this machine's last start
  if (host.pidNamespace == 0 || mark.pidNamespace != host.pidNamespace || mark.start == 0 ||
      mark.pid == 0 || mark.pid > static_cast<uint64_t>(INT32_MAX))
    return false;
  const pid_t pid = static_cast<pid_t>(mark.pid);
  // EPERM: a process of another user runs under that id; its start time tells whether it is
  // the writer.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::optional<ProcessState> now =
      ReadProcessState("/proc/" + std::to_string(pid) + "/stat");
  if (!now) return false;
  // A zombie writes nothing more; another start time is another process under a reused id.
  return now->state == 'Z' || now->state == 'X' || now->start != mark.start;
}

}  // namespace

std::string NewName(std::string_view prefix) {
  std::string name(prefix);
  name.append(OwnMark()).append("-").append(std::to_string(nameCounter.fetch_add(1)));
  return name;
}

bool IsMarkedName(std::string_view name, std::string_view prefix) noexcept {
  return Parse(name, prefix).has_value();
}

bool IsThisProcess(std::string_view name, std::string_view prefix) noexcept {
  try {
    if (!Parse(name, prefix)) return false;
    const std::string& own = OwnMark();
    name.remove_prefix(prefix.size());
    return name.starts_with(own) && name.size() > own.size() && name[own.size()] == '-';
  } catch (...) {
    return false;
  }
}

bool IsLeftByEndedProcess(std::string_view name, std::string_view prefix) noexcept {
  try {
    const std::optional<Mark> mark = Parse(name, prefix);
    return mark && HasEnded(*mark);
  } catch (...) {
    return false;  // only reading /proc can throw (an allocation): keep the entry
  }
}

}  // namespace ownermark
