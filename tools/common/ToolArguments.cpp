/*
 * Walks a command line with one cursor that Read and the value readers share. Read hands each
 * argument to the caller's callback, which calls back into the reader to take the value that
 * follows or to file a positional. A false return stops the walk.
 */
#include "tools/common/ToolArguments.h"

#include <cstdlib>
#include <iostream>

namespace tools {

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  // "12x" stops at the x and is refused; empty text leaves end at the start.
  return end != text && *end == '\0';
}

int Usage(const char* tool, const char* usage, const std::string& problem) {
  std::cerr << tool << ": " << problem << "\n"
            << "usage: " << usage << "\n";
  return 2;
}

bool ArgumentReader::Read(const std::function<bool(const std::string& arg)>& take,
                          const char* expected, std::string& first, std::string& second,
                          std::string& third) {
  while (at_ + 1 < argc_) {
    option_ = argv_[++at_];
    if (!take(option_)) return false;
  }
  if (positional_.size() != 3) return Fail(std::string("expected ") + expected);
  first = positional_[0];
  second = positional_[1];
  third = positional_[2];
  return true;
}

bool ArgumentReader::Text(std::string& text) {
  // Sets no problem text, so the caller has to word it through Fail.
  if (at_ + 1 >= argc_) return false;
  text = argv_[++at_];
  return true;
}

bool ArgumentReader::Number(double& value) {
  if (at_ + 1 >= argc_ || !ParseNumber(argv_[at_ + 1], value))
    return Fail(option_ + " needs a number");
  ++at_;
  return true;
}

bool ArgumentReader::Block(int& frames) {
  double value = 0.0;
  if (!Number(value)) return false;
  // 64.5 casts to 64, differs from it and is refused.
  if (value < 1 || value > (1 << 20) || value != static_cast<int>(value))
    return Fail("--block must be a whole number from 1 to 1048576");
  frames = static_cast<int>(value);
  return true;
}

bool ArgumentReader::SampleRate(double& rate) {
  double value = 0.0;
  if (!Number(value)) return false;
  // Negated so that NaN, which strtod accepts, is refused too.
  if (!(value > 0)) return Fail("--sample-rate must be positive");
  rate = value;
  return true;
}

bool ArgumentReader::Other(const std::string& arg) {
  // A single dash is no option here: "-5" is kept as positional.
  if (arg.rfind("--", 0) == 0) return Fail("unknown option " + arg);
  positional_.push_back(arg);
  return true;
}

}  // namespace tools
