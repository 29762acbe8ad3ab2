#pragma once
// The command lines of the developer tools: options, some with a number after them, and
// positional arguments. The first problem ends the reading; the tool prints it with its
// usage line.

#include <functional>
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

  // Reads the whole command line: each argument through `take`, which reads what follows an
  // option and ends the reading by returning false, then exactly three positional arguments,
  // which `expected` names.
  bool Read(const std::function<bool(const std::string& arg)>& take, const char* expected,
            std::string& first, std::string& second, std::string& third);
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
