// Cost of reading a value of a cached profile file (the host's "settings.ini" has 13 keys)
// against one bare stat of the same file: a cached read should cost little more than the one
// stat it takes to notice a change on disk.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "windowing/system/winlayer_ini.h"

namespace {

// A settings file in a temporary folder that is removed at exit.
struct SettingsFixture {
  SettingsFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "winlayer-ini-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    file = folder + "/settings.ini";
    const char* audio[] = {"driver", "indev", "outdev", "in1", "in2",
                           "out1",   "out2",  "buffer", "sr"};
    const char* midi[] = {"indev", "outdev", "inchan", "outchan"};
    for (const char* k : audio)
      WritePrivateProfileString("audio", k, "Built-in Output", file.c_str());
    for (const char* k : midi) WritePrivateProfileString("midi", k, "off", file.c_str());
  }
  ~SettingsFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::string file;
};

std::string SettingsFile() {
  static const SettingsFixture fixture;
  return fixture.file;
}

void BM_ProfileCachedRead(benchmark::State& state) {
  const std::string file = SettingsFile();
  char buf[100];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        GetPrivateProfileString("audio", "outdev", "", buf, sizeof buf, file.c_str()));
  }
}
BENCHMARK(BM_ProfileCachedRead);

void BM_BaselineStat(benchmark::State& state) {
  const std::string file = SettingsFile();
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(file.c_str(), &st));
}
BENCHMARK(BM_BaselineStat);

}  // namespace
