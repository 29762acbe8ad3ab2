#pragma once
// The command lines of the developer tools: options, some with a number after them, and
// positional arguments. The first problem ends the reading; the tool prints it with its
// usage line.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// True when the whole text is a number.
bool ParseNumber(const char* text, double& value);

// Prints "<tool>: <problem>" and "usage: <usage>" on standard error; returns the status
// for bad arguments, 2.
int Usage(const char* tool, const char* usage, const std::string& problem);

class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // The next argument, or false once all are read.
  bool Next(std::string& arg);
  // The text after the option just read, stepping over it.
  bool Text(std::string& text);
  // The number after the option just read, stepping over it.
  bool Number(double& value);
  // "--block": a whole number of frames from 1 to 1048576.
  bool Block(int& frames);
  // "--sample-rate": a positive number.
  bool SampleRate(double& rate);
  // An argument no option took: kept as positional, unless it looks like an option.
  bool Other(const std::string& arg);
  // False unless exactly count positional arguments came; expected names them.
  bool Positional(std::size_t count, const char* expected);

  const std::vector<std::string>& Positionals() const { return positional_; }
  const std::string& Problem() const { return problem_; }
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
  std::string option_;
  std::vector<std::string> positional_;
  std::string problem_;
};

}  // namespace tools
