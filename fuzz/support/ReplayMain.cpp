// The replay driver of the AddressSanitizer tree: runs a fuzz target once on the empty input,
// then on every file named and every file below the folders named, as libFuzzer's -runs=0
// does, with the same limits: a time-out per input and a ceiling on memory. Options of the
// form -name=value that concern fuzzing are accepted and ignored, so one test command serves
// both drivers; a dictionary (-dict=) is read as libFuzzer reads it and fails the run when
// libFuzzer would refuse it or drop a word. Any sanitizer report, trap or broken limit ends the
// run with a failure.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// A single allocation above the memory ceiling is reported as libFuzzer's malloc limit would.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=2048";
}

namespace {

const char* current = "(empty input)";
unsigned timeoutSeconds = 10;

void OnAlarm(int) {
  static const char kText[] = "replay: time-out on ";
  (void)!write(2, kText, sizeof kText - 1);
  (void)!write(2, current, std::strlen(current));
  (void)!write(2, "\n", 1);
  _exit(70);
}

long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// libFuzzer's own word length limit: a longer word is dropped without a word.
constexpr size_t kMaxWordBytes = 64;

// One word of a dictionary line: [name=]"text" with the escapes \\, \" and \xAB, every byte
// printable or a blank; the empty word counts as an error, as libFuzzer counts it.
bool ReadWord(const std::string& line, std::string& word) {
  word.clear();
  size_t left = 0;
  size_t right = line.size() - 1;
  while (left < right && std::isspace(static_cast<unsigned char>(line[left]))) ++left;
  while (right > left && std::isspace(static_cast<unsigned char>(line[right]))) --right;
  if (right - left < 2 || line[right] != '"') return false;
  --right;
  while (left < right && line[left] != '"') ++left;
  if (left >= right) return false;
  for (size_t at = left + 1; at <= right; ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (!std::isprint(byte) && !std::isspace(byte)) return false;
    if (byte != '\\') {
      word.push_back(static_cast<char>(byte));
    } else if (at + 1 <= right && (line[at + 1] == '\\' || line[at + 1] == '"')) {
      word.push_back(line[++at]);
    } else if (at + 3 <= right && line[at + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(line[at + 2])) &&
               std::isxdigit(static_cast<unsigned char>(line[at + 3]))) {
      word.push_back(static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16)));
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Whether the dictionary reads as libFuzzer reads it, every word kept.
bool CheckDictionary(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    std::fprintf(stderr, "replay: the dictionary %s is missing or empty\n", file.c_str());
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  std::string word;
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!ReadWord(line, word)) {
      std::fprintf(stderr, "replay: %s:%d is no dictionary word: %s\n", file.c_str(), number,
                   line.c_str());
      return false;
    }
    if (word.size() > kMaxWordBytes) {
      std::fprintf(stderr, "replay: %s:%d is longer than the %zu bytes a word may have\n",
                   file.c_str(), number, kMaxWordBytes);
      return false;
    }
  }
  return true;
}

bool Run(const std::vector<uint8_t>& bytes, long rssLimitMb) {
  // An exact-size copy, so that reading one byte past the input is a heap overflow.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  alarm(timeoutSeconds);
  const int result = LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  alarm(0);
  if (result != 0 && result != -1) {
    std::fprintf(stderr, "replay: the target returned %d on %s\n", result, current);
    return false;
  }
  if (PeakRssMb() > rssLimitMb) {
    std::fprintf(stderr, "replay: %ld MB in use after %s (limit %ld MB)\n", PeakRssMb(), current,
                 rssLimitMb);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long rssLimitMb = 2048;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-timeout=")) {
      timeoutSeconds = static_cast<unsigned>(std::strtoul(arg.c_str() + 9, nullptr, 10));
    } else if (arg.starts_with("-rss_limit_mb=")) {
      rssLimitMb = std::strtol(arg.c_str() + 14, nullptr, 10);
    } else if (arg.starts_with("-dict=")) {
      if (!CheckDictionary(arg.substr(6))) return 1;
    } else if (arg.starts_with("-")) {
      continue;
    } else if (std::filesystem::is_directory(arg)) {
      const auto start = files.size();
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin() + static_cast<std::ptrdiff_t>(start), files.end());
    } else if (std::filesystem::is_regular_file(arg)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "replay: no such input: %s\n", arg.c_str());
      return 1;
    }
  }
  signal(SIGALRM, OnAlarm);

  if (!Run({}, rssLimitMb)) return 1;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return 1;
    }
    const std::string name = file.string();
    current = name.c_str();
    if (!Run(bytes, rssLimitMb)) return 1;
    current = "(between inputs)";
  }
  std::printf("replay: %zu inputs and the empty one, no failure\n", files.size());
  return 0;
}
