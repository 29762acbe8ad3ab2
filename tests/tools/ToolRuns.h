#pragma once
// Running a developer tool as a shell would, and the raw float64 samples the audio tools read
// and write.

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ShellQuote.h"
#include "tests/support/TestFolder.h"

namespace testsupport {

struct ToolRun {
  int status = -1;
  std::string err;
  std::string out;  // when it went to a file
};

// Runs the tool with these arguments, its standard error to the file `errors` and, when
// `output` is given, its standard output to that file.
inline ToolRun RunTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const std::filesystem::path& errors,
                       const std::filesystem::path& output = {}) {
  std::string command = ShellQuoted(tool);
  for (const std::string& argument : arguments) command.append(" ").append(ShellQuoted(argument));
  command.append(" 2>").append(ShellQuoted(errors.string()));
  if (!output.empty()) command.append(" >").append(ShellQuoted(output.string()));
  ToolRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(errors);
  if (!output.empty()) run.out = ReadFile(output);
  return run;
}

inline void WriteSamples(const std::filesystem::path& path, const std::vector<double>& samples) {
  std::string bytes(samples.size() * sizeof(double), '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  WriteFile(path, bytes);
}

inline std::vector<double> ReadSamples(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  std::vector<double> samples(bytes.size() / sizeof(double));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
  return samples;
}

}  // namespace testsupport
